/*
 * Reads the setup script through the Windows profile functions: variant values of the current Cprt
 * section, heap copies of values, and the installation section table. setupPrepareSections calls
 * setupReadSections, which empties the table and hands each [ISections] key to setup_Prep1Sec.
 * That function reads [Sec.<name>] and inserts one record before the empty record that ends the
 * table.
 */
#include "script/script.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <new>
#include <memory>

#include "base/context.h"
#include "base/box.h"

namespace {

// Starts as the lone empty record; inserts go before it, so it always stays last as the table's
// end mark.
std::vector<SectionRecord> sectionTable(1);  // always ends with an empty record

FixedText<512> cprtValue;

void readString(const char* section, const char* key, char* out, DWORD size, const char* file) {
  GetPrivateProfileStringA(section, key, "", out, size, file);
  // Forces a terminator in the last character, so out holds at most size - 1 characters whatever
  // the call wrote.
  out[size - 1] = '\0';
}

}  // namespace

const char* setupGetCprtValue(const char* key) {
  FixedText<32> section;
  section.format("Cprt%u", ctx.cprtIndex);
  const char* script = ctx.setupScriptPath.c_str();
  cprtValue.clear();
  // A key starting with a digit is read in its language form first: key "2" becomes "2e" for
  // English and "2r" otherwise, and plain "2" is the fallback when that is empty.
  if (std::isdigit(static_cast<unsigned char>(key[0]))) {
    FixedText<260> langKey;
    langKey.format("%s%s", key, ctx.english ? "e" : "r");
    readString(section.c_str(), langKey.c_str(), cprtValue.data(), cprtValue.capacity, script);
    if (cprtValue.empty())
      readString(section.c_str(), key, cprtValue.data(), cprtValue.capacity, script);
    return cprtValue.c_str();
  }
  // Other keys are looked up in the section whose name is the Cprt section's value "6"; with no
  // such value the result stays empty.
  char textSection[128] = {};
  readString(section.c_str(), "6", textSection, sizeof textSection, script);
  if (textSection[0] != '\0')
    readString(textSection, key, cprtValue.data(), cprtValue.capacity, script);
  return cprtValue.c_str();
}

int setupReadAndAllocIniStr(const char* script, const char* section, const char* key,
                            std::unique_ptr<char[]>* out) {
  out->reset();
  char value[1024] = {};
  readString(section, key, value, sizeof value, script);
  // An empty value is not an error: *out stays null and the result is 1.
  if (value[0] == '\0') return 1;
  const std::size_t len = std::strlen(value);
  std::unique_ptr<char[]> copy;
  try {
    copy = std::make_unique_for_overwrite<char[]>(len + 1);
  } catch (const std::bad_alloc&) {
    guiErrorBox("setupReadAndAllocIniStr(): NO MEMORY!");
    return 0;
  }
  std::memcpy(copy.get(), value, len + 1);
  *out = std::move(copy);
  return 1;
}

std::vector<SectionRecord>& setupSectionTable() { return sectionTable; }

int setup_Prep1Sec(const char* script, const char* name) {
  SectionRecord rec;
  rec.name = name;
  FixedText<160> sec;
  sec.format("Sec.%s", name);
  rec.askUser = static_cast<int>(GetPrivateProfileIntA(sec.c_str(), "au", 0, script));
  rec.keepExisting = static_cast<int>(GetPrivateProfileIntA(sec.c_str(), "se", 0, script));
  rec.askIfNewer = static_cast<int>(GetPrivateProfileIntA(sec.c_str(), "anp", 1, script));
  rec.checkOnUpgrade = static_cast<int>(GetPrivateProfileIntA(sec.c_str(), "snf", 1, script));
  readString(sec.c_str(), ctx.english ? "une" : "un", rec.displayName.data(),
             rec.displayName.capacity, script);
  if (rec.displayName.empty()) rec.displayName = rec.name;
  readString(sec.c_str(), "d", rec.subDir.data(), rec.subDir.capacity, script);
  try {
    sectionTable.insert(sectionTable.end() - 1, rec);
  } catch (const std::bad_alloc&) {
    guiErrorBox("setup_Prep1Sec(): NO MEMORY!");
    return 0;
  }
  return 1;
}

int setupReadSections(const char* script) {
  sectionTable.assign(1, SectionRecord{});
  bool any = false;
  setupForEachListLine(script, "ISections", kSectionListBuffer, kListLineMax, [&](std::string_view key, std::string_view) {
    any = true;
    // The key view ends at the "=" without a terminator, so it is copied into a terminated name
    // first.
    FixedText<128> name(key);
    setup_Prep1Sec(script, name.c_str());
  });
  if (!any) {
    guiErrorBox("ISections not defined!");
    return 0;
  }
  return 1;
}

SectionRecord* setupPrepareSections() {
  if (!setupReadSections(ctx.setupScriptPath.c_str()) || sectionTable.size() < 2) return nullptr;
  for (SectionRecord& rec : sectionTable) {
    if (rec.name.empty()) break;
    rec.checkBoxId = 0;
    // On an upgrade a section starts checked only as its snf value says (1 when missing); on a
    // fresh install every section starts checked, and sections whose au is 0 are selected.
    rec.initiallyChecked = ctx.prevInstallFound ? rec.checkOnUpgrade : 1;
    rec.selected = rec.askUser == 0 ? 1 : 0;
  }
  return sectionTable.data();
}
