/*
 * Finds the mount point above a path by comparing the path with the mount table. mount_point_of
 * resolves the path and loads the table's lines; find_mount_point then picks the longest mount
 * that holds the path. Fields are split at blanks first and unescaped afterwards, so a blank
 * inside a mount point's name cannot break the split.
 */
#include "platform/mount_point.h"

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace platform {
namespace {

// Decodes the \ooo escapes with which the kernel writes blanks, tabs, newlines and "\".
std::string unescape(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash: "a\040b" becomes "a b". Anything that is not
    // three octal digits is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        text.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

// Field 5 of a mountinfo line, decoded; "" when the line has fewer fields.
std::string mount_field(const std::string& line) {
  std::istringstream fields(line);
  std::string field;
  for (int i = 0; i < 5; ++i) {
    if (!(fields >> field)) return std::string();
  }
  return unescape(field);
}

// True when mount is path itself or a folder above it.
bool holds(const std::string& mount, const std::string& path) {
  // The general test would look for a second slash at path[1] and so reject "/home".
  if (mount == "/") return !path.empty() && path[0] == '/';
  // The next character must end the component: "/home" holds "/home/x" but not "/home2".
  return path.compare(0, mount.size(), mount) == 0 &&
         (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

std::string find_mount_point(const std::vector<std::string>& mountinfo_lines,
                             const std::string& path) {
  std::string best;
  bool found = false;
  for (const std::string& line : mountinfo_lines) {
    const std::string mount = mount_field(line);
    if (mount.empty() || mount[0] != '/' || !holds(mount, path)) continue;
    // Mounts that hold the same path and have equal length are the same folder, so ">=" lets the
    // later line win.
    if (!found || mount.size() >= best.size()) {
      best = mount;
      found = true;
    }
  }
  return best;
}

std::string mount_point_of(const std::string& path) {
  // realpath allocates its result with malloc, so it is released with free.
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  if (!real) return std::string();
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return std::string();
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) lines.push_back(line);
  return find_mount_point(lines, real.get());
}

}  // namespace platform
