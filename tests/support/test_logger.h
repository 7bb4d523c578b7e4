// A plain logger on a temporary folder, installed as g_logger while it lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tq_common/other/logger.h"

namespace test_support {

class TestLogger {
 public:
  // Records carry name as their first field; the threshold is ALL, so records are plain.
  explicit TestLogger(const std::wstring& name = L"test");
  ~TestLogger();  // puts the previous g_logger back
  TestLogger(const TestLogger&) = delete;
  TestLogger& operator=(const TestLogger&) = delete;

  // Every record line written so far, in file order.
  std::vector<std::string> Lines() const;
  std::string Text() const;
  // The number of record lines that contain piece.
  int Count(const std::string& piece) const;
  // The folder of the day files.
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<Logger> logger_;
  Logger* previous_;
};

}  // namespace test_support
