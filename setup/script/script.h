// Reading the setup script "orvnserv.ini": variant lookups, list sections and
// the section table.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "script/rules/list_rules.h"

// One installation section of the script ([ISections] and its [Sec.<name>]).
struct SectionRecord {
  FixedText<128> name;
  FixedText<128> displayName;
  FixedText<128> subDir;
  int askUser = 0;
  int keepExisting = 0;
  int askIfNewer = 0;
  int checkOnUpgrade = 0;
  int checkBoxId = 0;
  int initiallyChecked = 0;
  int selected = 0;
};

// The value of `key` for the product variant `cprtIndex` (at most 511
// characters, empty when not found). The text lives in one shared buffer that
// the next call overwrites.
const char* setupGetCprtValue(const char* key);

// *out becomes a copy of the value (at most 1023 characters), or null when
// the value is empty. 0 only when memory runs out.
int setupReadAndAllocIniStr(const char* script, const char* section, const char* key,
                            std::unique_ptr<char[]>* out);

// The section table, ended by one record with an empty name.
int setupReadSections(const char* script);
int setup_Prep1Sec(const char* script, const char* name);
SectionRecord* setupPrepareSections();
std::vector<SectionRecord>& setupSectionTable();
