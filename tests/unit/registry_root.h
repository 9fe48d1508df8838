// A scratch registry tree that stands for a computer's HKEY_LOCAL_MACHINE:
// tests point `registryRoot` at it and fill in what that computer holds.
#pragma once

#include <windows.h>

#include <string>

class ScratchRegistryRoot {
  // Deletes a key and everything beneath it, depth first. Index 0 is enumerated each time because
  // deleting a child renumbers the rest, and 256 bytes hold the longest key name.
  static void deleteTree(HKEY parent, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    char child[256];
    while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS) deleteTree(key, child);
    RegCloseKey(key);
    RegDeleteKeyA(parent, name);
  }

 public:
  // The process id in the path keeps concurrent test processes apart, and any tree left by an
  // earlier run is deleted before the key is created.
  explicit ScratchRegistryRoot(const std::string& name)
      : path_("Software\\TessalyUnitTests\\" + name + "-" + std::to_string(GetCurrentProcessId())) {
    deleteTree(HKEY_CURRENT_USER, path_.c_str());
    RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr);
  }
  ~ScratchRegistryRoot() {
    RegCloseKey(root_);
    deleteTree(HKEY_CURRENT_USER, path_.c_str());
  }
  // Copying is deleted because the destructor closes the handle and deletes the tree, which a copy
  // would do a second time.
  ScratchRegistryRoot(const ScratchRegistryRoot&) = delete;
  ScratchRegistryRoot& operator=(const ScratchRegistryRoot&) = delete;

  HKEY get() const { return root_; }
  void set(const std::string& key, const char* name, const std::string& text) {
    HKEY k = nullptr;
    RegCreateKeyExA(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    // The stored size counts the terminating NUL, as REG_SZ data should.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(k);
  }
  void createKey(const std::string& key) {
    HKEY k = nullptr;
    RegCreateKeyExA(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegCloseKey(k);
  }

 private:
  std::string path_;
  HKEY root_ = nullptr;
};
