#include "platform/install_temp_name.h"

#include <algorithm>

namespace platform {

namespace {

constexpr char kPrefix[] = ".karvo-install-";
constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
constexpr char kSuffix[] = ".XXXXXX";
constexpr std::size_t kSuffixSize = sizeof kSuffix - 1;
// Room left in a file name (at most 255 bytes) for the prefix and the random suffix.
constexpr std::size_t kMaxNameInTemp = 200;

// The characters mkostemp puts in place of the X's.
bool is_random_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string install_temp_pattern(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > kMaxNameInTemp) name.resize(kMaxNameInTemp);
  return folder + kPrefix + name + kSuffix;
}

bool is_install_temp_name(const std::string& name) {
  if (name.size() < kPrefixSize + kSuffixSize || name.compare(0, kPrefixSize, kPrefix) != 0) {
    return false;
  }
  const std::size_t random = name.size() - (kSuffixSize - 1);
  return name[random - 1] == '.' &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(random), name.end(),
                     is_random_character);
}

}  // namespace platform
