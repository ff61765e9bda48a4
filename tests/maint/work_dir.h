// A fresh working directory for one test, for the fixed file names the maintenance actions read.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace tessaro::testing {

class ScopedWorkDir {
 public:
  ScopedWorkDir() : previous_(std::filesystem::current_path()), dir_(folder_.Path()) {
    std::filesystem::current_path(dir_);
  }
  ~ScopedWorkDir() { std::filesystem::current_path(previous_); }
  ScopedWorkDir(const ScopedWorkDir&) = delete;
  ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the text can be read on return.
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  std::filesystem::path Path() const { return dir_; }

 private:
  TempFolder folder_{"tessaro-maint"};  // removed after the working directory is back
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

}  // namespace tessaro::testing
