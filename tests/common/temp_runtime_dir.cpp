/*
 * Sets XDG_RUNTIME_DIR to a new temporary directory for the object's life, then restores or unsets
 * it and removes the directory.
 */
#include "temp_runtime_dir.h"

#include <stdlib.h>

#include <filesystem>

TempRuntimeDir::TempRuntimeDir() {
  char pattern[] = "/tmp/r740-test-XXXXXX";
  // If mkdtemp fails, path_ stays empty and the destructor skips removal.
  if (mkdtemp(pattern)) path_ = pattern;
  if (const char* old = getenv("XDG_RUNTIME_DIR")) {
    saved_ = old;
    hadSaved_ = true;
  }
  setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
}

TempRuntimeDir::~TempRuntimeDir() {
  if (hadSaved_) {
    setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
