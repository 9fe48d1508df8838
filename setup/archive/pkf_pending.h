/*
 * Deletes the file it created at path on destruction unless keep() was called, closing it first;
 * path is stored as given, so its string must outlive the object.
 */
#pragma once

#include "pkf_file.h"

// A file being written: deleted again unless the operation keeps it.
class PkfPendingFile {
 public:
  explicit PkfPendingFile(const char* path) : path_(path) {}
  ~PkfPendingFile() {
    if (created_ && !kept_) {
      file.close();
      pkfDeleteFile(path_);
    }
  }
  PkfPendingFile(const PkfPendingFile&) = delete;
  PkfPendingFile& operator=(const PkfPendingFile&) = delete;

  bool create(std::uint32_t attributes, PkfLinks links = PkfLinks::follow) {
    // A failed create disarms the deletion.
    return created_ = file.create(path_, attributes, links);
  }
  void keep() { kept_ = true; }

  PkfFile file;

 private:
  const char* path_;
  bool created_ = false;
  bool kept_ = false;
};
