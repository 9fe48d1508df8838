/*
 * Checks the package before anything is installed. instCheckInstFiles sums the bytes of every
 * selected section into ctx.totalBytes and fails on a section the package lacks. It then passes
 * each line of the script's Files and VolatileFiles lists to instCheckListEntry, which looks the
 * named file up in the package's listings.
 */
#include "script/check.h"

#include <windows.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/find.h"
#include "base/fs.h"
#include "base/handles.h"
#include "base/lang.h"
#include "base/pause.h"
#include "base/box.h"
#include "base/progress.h"
#include "script/script.h"
#include "archive/pkf_names.h"

const PackageSection* instFindSection(const char* name) {
  // Linear search; with duplicate names, the first one in ctx.packageSections is returned.
  for (const PackageSection& section : ctx.packageSections)
    if (lstrcmpiA(section.archive.name, name) == 0) return &section;
  return nullptr;
}

std::uint64_t instSumSectionFiles(const PackageSection& section) {
  std::uint64_t sum = 0;
  // Summed in 64 bits, so sections past 4 GiB do not wrap.
  for (const PkfEntry& file : section.files) sum += file.fileSize;
  return sum;
}

int instCheckListEntry(const char* line) {
  const auto split = setupSplitListLine(line, kListLineMax);
  // Lines that cannot be split, and lines with an empty value, pass rather than fail.
  if (!split) return 1;
  const FixedText<128> entry(split->value);
  if (entry.empty()) return 1;

  const char* script = ctx.setupScriptPath.c_str();
  char type[128] = {};
  GetPrivateProfileStringA(entry.c_str(), "Type", "", type, sizeof type, script);
  // Directory entries have no file to find in the archive.
  if (lstrcmpiA(type, "dir") == 0) return 1;
  char utm[128] = {};
  GetPrivateProfileStringA(entry.c_str(), "Utm", "", utm, sizeof utm, script);
  // Entries that setupUtmIncludes rejects for ctx.cprtIndex are not checked.
  if (!setupUtmIncludes(utm, ctx.cprtIndex)) return 1;

  // Any section holds it, chosen or not, the name's case ignored as the
  // file system ignores it.
  for (const PackageSection& section : ctx.packageSections)
    for (const PkfEntry& file : section.files)
      if (lstrcmpiA(file.name, entry.c_str()) == 0) return 1;
  guiErrorBoxF(tr("ERROR: File %s not present in the archive!\n", "ERROR: Файл %s отсутствует в архиве!\n"),
               entry.c_str());
  return 0;
}

int instCheckInstFiles() {
  guiSetStatus(tr("Checking archive ...", "Проверка архива ..."));
  setupPace(300);
  // Reset so that a repeated check does not count the sections twice.
  ctx.totalBytes = 0;
  for (const SectionRecord& rec : setupSectionTable()) {
    // The table ends at its first unnamed record.
    if (rec.name.empty()) break;
    if (!rec.selected) continue;
    const PackageSection* section = instFindSection(rec.name.c_str());
    if (!section) {
      guiErrorBoxF("ERROR: Section %s not present!\n", rec.name.c_str());
      return 0;
    }
    ctx.totalBytes += instSumSectionFiles(*section);
  }

  std::vector<char> buffer;
  try {
    buffer.assign(kFileListBuffer, '\0');
  } catch (const std::bad_alloc&) {
    guiErrorBox("instCheckInstFiles: no memory!\n");
    return 0;
  }
  for (const char* list : {"Files", "VolatileFiles"}) {
    // Zeroed before each list and given one byte less than the buffer, so the last byte stays 0
    // and nothing of the Files list remains behind the VolatileFiles one.
    std::fill(buffer.begin(), buffer.end(), '\0');
    GetPrivateProfileSectionA(list, buffer.data(), kFileListBuffer - 1, ctx.setupScriptPath.c_str());
    for (const char* line : PkfNames(buffer.data()))
      if (!instCheckListEntry(line)) return 0;
  }
  return 1;
}
