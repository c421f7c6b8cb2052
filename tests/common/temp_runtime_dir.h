// Points XDG_RUNTIME_DIR at a fresh temporary directory for the object's life, so tests
// never touch the user's port directory.
#pragma once

#include <string>

class TempRuntimeDir {
 public:
  TempRuntimeDir();
  ~TempRuntimeDir();
  TempRuntimeDir(const TempRuntimeDir&) = delete;
  TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string saved_;
  bool hadSaved_ = false;
};
