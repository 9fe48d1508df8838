// The package embedded in the program, read in place: opened once, every
// block of every section verified and listed, and only the setup scripts and
// the upgrade library written to the temporary directory. The files of a
// section are expanded later, straight into their destinations.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "archive/pkf_stream.h"
#include "base/context.h"
#include "base/text.h"

// Opens, verifies and lists the package, writes each section's setup script
// and the upgrade library and reads the script's information. 1, or 0 after
// the failure has been shown.
int setupReadPackage();
// 1 with the path of the package file a developer build names beside the
// program. Its one body is chosen at link time (engine/variant): the release
// program's never reads the disk, only the developer build's honours a
// script beside it.
int setupFindDevPackage(FixedText<520>& packagePath);
// The package file read in place of the program's resource: the way in of
// the tests, which carry no package, ahead of the developer build's own
// (setupFindDevPackage), which takes the same road. The release program
// never names one. Any call lets go of the package file held open, so that
// it can be deleted; null forgets the name.
void setupUsePackageFile(const char* path);
void setupReadScriptInfo(const char* sectionDir);
// Where `size` bytes of a loaded program's image at `at` lie in its file:
// the loader maps each section from its raw data.
bool setupFileOffsetOf(HINSTANCE module, const void* at, std::uint64_t size, std::uint64_t& offset);
// "tempDir\<section>": how messages and the script name a section.
FixedText<520> setupSectionPath(const PackageSection& section);

// Reads one section's files in archive order, from the package in place.
class PackageSectionReader {
 public:
  explicit PackageSectionReader(const PackageSection& section);
  ~PackageSectionReader();
  PackageSectionReader(const PackageSectionReader&) = delete;
  PackageSectionReader& operator=(const PackageSectionReader&) = delete;
  // 1 with the next file's entry, -1 at the end, 0 on failure.
  int next(PkfEntry& entry);
  // Moves over the file just listed.
  bool skip(const PkfEntry& entry);
  // Expands the file just listed through `write`, verifying it; `tick` is
  // called before each block.
  bool expand(const PkfEntry& entry, const char* outPath, const PkfBlockWriter& write,
              const std::function<void()>& tick = {});
  // Why the last call failed (the module's English words).
  const char* message() const;

 private:
  std::unique_ptr<PkfStream> window_;
  std::unique_ptr<PkfEntryReader> bytes_;
  std::unique_ptr<PkfStreamArchive> archive_;
  bool opened_ = false;
};
