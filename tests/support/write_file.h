// Writing a whole file for a test's set-up.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace test_support {

// Writes bytes as the whole of path, its parent folders made; throws std::runtime_error when the
// file cannot be written.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace test_support
