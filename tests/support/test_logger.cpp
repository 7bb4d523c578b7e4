/*
 * Puts a logger on a temporary folder in place of g_logger and reads its records back from disk.
 * Lines rereads the folder on each call, and Text and Count build on it. Nested instances must end
 * in reverse order, since each restores the logger it found.
 */
#include "support/test_logger.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace test_support {

// dir_ is declared before logger_, so the folder exists when the logger gets its path and is
// removed only after the logger is gone.
TestLogger::TestLogger(const std::wstring& name)
    : logger_(std::make_unique<Logger>(name.c_str(), (dir_.path() / "test_log").wstring().c_str())),
      previous_(g_logger) {
  logger_->SetLevelValue(LOG_LEVEL_ALL);
  g_logger = logger_.get();
}

TestLogger::~TestLogger() { g_logger = previous_; }

std::vector<std::string> TestLogger::Lines() const {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) files.push_back(entry.path());
  // A directory iterator gives no fixed order, so sorting by path is what makes the line order
  // repeatable.
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  return lines;
}

std::string TestLogger::Text() const {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

// Counts lines, not occurrences: a line that holds piece twice adds one.
int TestLogger::Count(const std::string& piece) const {
  const std::vector<std::string> lines = Lines();
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&piece](const std::string& line) {
    return line.find(piece) != std::string::npos;
  }));
}

}  // namespace test_support
