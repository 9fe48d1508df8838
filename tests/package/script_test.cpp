// The staged package against its own setup script, read through the Windows
// profile functions as the installer reads it: the sections hold exactly the
// files the script lists for the variant built, and everything the script
// names (service images, shortcut targets, finish actions) is in the package.
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "package_test_util.h"

namespace {

using pkgtest::iniInt;
using pkgtest::iniList;
using pkgtest::iniString;

// Casts each byte to unsigned char before std::tolower, so bytes above 0x7F never reach it as
// negative values. Every file name comparison below goes through this function.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Section of every staged file, by lower-case file name.
std::map<std::string, std::string> stagedFiles() {
  // Each key of ISections is a section name and also a directory under sectionsDir. A file found
  // in a second section fails the check, and the map then keeps the later section for it.
  std::map<std::string, std::string> where;
  for (const auto& [section, unused] : iniList("ISections"))
    for (const auto& f : pkgtest::filesIn(pkgtest::sectionsDir() + "\\" + section)) {
      EXPECT_EQ(where.count(lower(f)), 0u) << f << " is in two sections";
      where[lower(f)] = section;
    }
  return where;
}

// Removes at most one backslash from each end, so "\Bin\" and "Bin" compare equal. A lone "\"
// becomes empty.
std::string trimSlashes(std::string s) {
  if (!s.empty() && s.front() == '\\') s.erase(0, 1);
  if (!s.empty() && s.back() == '\\') s.pop_back();
  return s;
}

TEST(Script, SectionsHoldExactlyTheListedFilesOfTheVariant) {
  std::set<std::string> declared;
  // Only the keys are used. The set of staged directories must equal them exactly, so a stray
  // directory fails, and so does a declared section without a directory.
  for (const auto& [section, unused] : iniList("ISections")) declared.insert(section);
  ASSERT_FALSE(declared.empty());
  EXPECT_EQ(pkgtest::dirsIn(pkgtest::sectionsDir()), declared);

  std::set<std::string> listed;
  // Entries of Type dir are skipped because they stage no file. Entries whose Utm excludes
  // kVariant are skipped too, so the listed set holds only this variant's files.
  for (const char* list : {"Files", "VolatileFiles"})
    for (const auto& [name, entry] : iniList(list)) {
      // Each list line must use the name of its entry section as both key and value.
      EXPECT_EQ(name, entry) << "[" << list << "] names a file by another name than its entry";
      if (lower(iniString(entry.c_str(), "Type")) == "dir") continue;
      if (!setupUtmIncludes(iniString(entry.c_str(), "Utm"), kVariant)) continue;
      listed.insert(lower(entry));
    }
  std::set<std::string> staged;
  for (const auto& [file, section] : stagedFiles()) staged.insert(file);
  // Set equality fails both ways: a staged file that no list names, or a listed file of this
  // variant that was not staged.
  EXPECT_EQ(staged, listed);
}

// The uninstaller finds a file by its Dir; the installer puts it in its
// section's d and its own ASubDir. Both must agree.
TEST(Script, EveryFileIsWhereTheUninstallerLooksForIt) {
  const auto where = stagedFiles();
  for (const char* list : {"Files", "VolatileFiles"})
    for (const auto& [name, entry] : iniList(list)) {
      // Names are looked up lower-cased, because stagedFiles keys its map by the lower-case file
      // name.
      const auto it = where.find(lower(entry));
      const std::string type = lower(iniString(entry.c_str(), "Type"));
      if (type == "dir") {
        EXPECT_EQ(it, where.end()) << entry << " is a directory entry but a staged file";
        continue;
      }
      // A non-directory entry with no staged file is left unchecked, including the Type check
      // further down.
      if (it == where.end()) continue;  // another variant's file
      // The expected directory is the section's d joined with the entry's ASubDir. For example, d
      // "\Bin\" and ASubDir "Tools" give "Bin\Tools", while an empty d with "Tools" gives "Tools"
      // with no leading separator.
      std::string installed = trimSlashes(iniString(("Sec." + it->second).c_str(), "d"));
      const std::string asub = trimSlashes(iniString(entry.c_str(), "ASubDir"));
      if (!asub.empty()) installed += (installed.empty() ? "" : "\\") + asub;
      // Dir gets the same trimming and is compared case-insensitively.
      EXPECT_EQ(lower(trimSlashes(iniString(entry.c_str(), "Dir"))), lower(installed)) << entry;
      EXPECT_FALSE(type.empty()) << entry << " has no Type";
    }
}

TEST(Script, ServicesShortcutsAndFinishActionsNameWhatThePackageHolds) {
  const auto where = stagedFiles();
  std::set<std::string> serviceNames;
  // Each key names a Svc.<key> section. Its t must be nonzero and its bin must be exactly one
  // staged file. Its ap must equal, case-insensitively, the d of that file's section.
  for (const auto& [key, unused] : iniList("ISvcs")) {
    const std::string sec = "Svc." + key;
    ASSERT_NE(iniInt(sec.c_str(), "t", 0), 0) << sec;
    const std::string image = lower(iniString(sec.c_str(), "bin"));
    ASSERT_EQ(where.count(image), 1u) << sec << " image " << image;
    EXPECT_EQ(lower(iniString(sec.c_str(), "ap")),
              lower(iniString(("Sec." + where.at(image)).c_str(), "d")))
        << sec << ": ap is not where the image is installed";
    // The n values collected here are the names that the dependency lists and finish actions must
    // refer to.
    serviceNames.insert(iniString(sec.c_str(), "n"));
  }
  // Four lists, ISvcs0 to ISvcs3, are checked, and each must be non-empty. Each line maps a
  // service key to a Svcenv section whose d holds that service's dependencies.
  for (int k = 0; k < 4; ++k) {
    const std::string env = "ISvcs" + std::to_string(k);
    const auto lines = iniList(env.c_str());
    EXPECT_FALSE(lines.empty()) << env;
    for (const auto& [key, envKey] : lines) {
      EXPECT_EQ(serviceNames.count(iniString(("Svc." + key).c_str(), "n")), 1u) << env << " " << key;
      const std::string deps = iniString(("Svcenv." + envKey).c_str(), "d");
      std::size_t pos = 0;
      // d is split at backquotes, so "A`B" yields "A" then "B". When no separator is left, end
      // becomes the length, and pos then passes the size and ends the loop. An empty d yields no
      // dependency at all.
      while (!deps.empty() && pos <= deps.size()) {
        std::size_t end = deps.find('`', pos);
        if (end == std::string::npos) end = deps.size();
        const std::string dep = deps.substr(pos, end - pos);
        EXPECT_EQ(serviceNames.count(dep), 1u) << env << " depends on " << dep;
        // Besides being a known service, each dependency must be the n of a service listed in this
        // same list.
        const bool installedHere = std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
          return iniString(("Svc." + l.key).c_str(), "n") == dep;
        });
        EXPECT_TRUE(installedHere) << env << ": " << key << " depends on " << dep << ", not installed";
        pos = end + 1;
      }
    }
  }
  // Shortcut entries are read with a 1024-byte buffer. A missing trg means the shortcut targets
  // the file named like the entry, and that file must be staged.
  for (const auto& [unused, entry] : iniList("Start Menu", 1024)) {
    std::string target = iniString(entry.c_str(), "trg");
    if (target.empty()) target = entry;
    EXPECT_EQ(where.count(lower(target)), 1u) << "shortcut " << entry << " targets " << target;
    // The -1 defaults make a missing key fail instead of reading as zero.
    EXPECT_EQ(iniInt(entry.c_str(), "spf", -1), 23) << entry;
    EXPECT_EQ(iniInt(entry.c_str(), "spf95", -1), 2) << entry;
    // Each of the four link keys must contain at least one backslash.
    for (const char* key : {"elnk0", "lnk0", "elnk1", "lnk1"})
      EXPECT_NE(iniString(entry.c_str(), key).find('\\'), std::string::npos) << entry << " " << key;
  }
  for (const char* list : {"InstdRunsE", "InstdRuns"}) {
    const auto actions = iniList(list, 299);  // finish actions are cut at 299
    // Each of the two lists must hold exactly two actions.
    EXPECT_EQ(actions.size(), 2u) << list;
    for (const auto& [unused, action] : actions) {
      // The command is the text after the first bar. It is either "R*1" followed by a staged file
      // name, or "S" followed by a service name.
      const auto bar = action.find('|');
      ASSERT_NE(bar, std::string::npos) << action;
      const std::string command = action.substr(bar + 1);
      // rfind with position 0 tests for a prefix. The file after "R*1" must sit in a section whose
      // d is empty, the installation root.
      if (command.rfind("R*1", 0) == 0) {
        const auto it = where.find(lower(command.substr(3)));
        ASSERT_NE(it, where.end()) << command;
        EXPECT_EQ(iniString(("Sec." + it->second).c_str(), "d"), "") << "opened outside the installation root";
      } else {
        // When the bar ends the action, the command is empty and command[0] reads the terminating
        // null, which fails here.
        ASSERT_EQ(command[0], 'S') << command;
        EXPECT_EQ(serviceNames.count(command.substr(1)), 1u) << command;
      }
    }
  }
}

// The installer reads Russian texts in code page 1251 and a version "%u.%u".
TEST(Script, IsCodePage1251WithAVersionTheInstallerTakes) {
  unsigned major = 0, minor = 0;
  // Both numbers must be parsed. They are packed as major in the high 16 bits, so "1.3" gives
  // 0x00010003 and "2.0" gives 0x00020000.
  EXPECT_EQ(std::sscanf(iniString("Info", "Version").c_str(), "%u.%u", &major, &minor), 2);
  EXPECT_GE(major << 16 | minor, 0x00010003u) << "the installer refuses packages older than 1.3";
  // "Сервер TS" in code page 1251.
  EXPECT_EQ(iniString("Info", "ProductNameR"), "\xD1\xE5\xF0\xE2\xE5\xF0 TS");
  // The raw bytes are read because the profile functions hide the encoding and the line endings.
  const std::string bytes = pkgtest::readAll(pkgtest::scriptPath());
  // The raw script must not contain this two-byte sequence; the failure message attributes it to
  // UTF-8 text.
  EXPECT_EQ(bytes.find("\xD0\xA1"), std::string::npos) << "UTF-8 text in the script";
  // Every LF must follow a CR. A lone LF raises only lf, so the counts differ, and an LF at byte 0
  // can never count as CRLF.
  std::size_t lf = 0, crlf = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') {
      ++lf;
      crlf += i > 0 && bytes[i - 1] == '\r';
    }
  EXPECT_EQ(crlf, lf);
  // Cprt0 and Cprt1 are checked alike. Key 6 names a text section in which all five product keys
  // must be non-empty, and both default directories must begin with ":\".
  for (unsigned variant : {0u, 1u}) {
    const std::string cprt = "Cprt" + std::to_string(variant);
    const std::string texts = iniString(cprt.c_str(), "6");
    ASSERT_FALSE(texts.empty()) << cprt;
    for (const char* key : {"ProductName", "ProductNameR", "ProductLongName", "ProductLongNameR", "E-Mail"})
      EXPECT_FALSE(iniString(texts.c_str(), key).empty()) << texts << " " << key;
    for (const char* key : {"0DefaultInstDir", "0DefaultInstDir64"})
      EXPECT_EQ(iniString(cprt.c_str(), key).rfind(":\\", 0), 0u) << cprt << " " << key;
  }
}

}  // namespace
