#include "platform/install_temp_name.h"

#include <algorithm>

namespace platform {

namespace {

constexpr char kInstallPrefix[] = ".karvo-install-";
constexpr char kWritePrefix[] = ".karvo-write-";
constexpr char kSuffix[] = ".XXXXXX";
constexpr std::size_t kSuffixSize = sizeof kSuffix - 1;
// Room left in a file name (at most 255 bytes) for the prefix and the random suffix.
constexpr std::size_t kMaxNameInTemp = 200;

// The characters mkostemp puts in place of the X's.
bool is_random_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "<folder>/<prefix><name>.XXXXXX" for target "<folder>/<name>", the name cut to kMaxNameInTemp.
std::string temp_pattern(const char* prefix, const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.size() > kMaxNameInTemp) name.resize(kMaxNameInTemp);
  return folder + prefix + name + kSuffix;
}

// True when name is "<prefix><middle>." followed by six random characters; middle is what lies
// between.
bool has_temp_form(const std::string& name, const std::string& prefix, std::string* middle) {
  if (name.size() < prefix.size() + kSuffixSize || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  const std::size_t random = name.size() - (kSuffixSize - 1);
  if (name[random - 1] != '.' ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(random), name.end(),
                   is_random_character)) {
    return false;
  }
  if (middle != nullptr) *middle = name.substr(prefix.size(), random - 1 - prefix.size());
  return true;
}

}  // namespace

std::string install_temp_pattern(const std::string& target) {
  return temp_pattern(kInstallPrefix, target);
}

bool is_install_temp_name(const std::string& name) {
  return has_temp_form(name, kInstallPrefix, nullptr);
}

std::string write_temp_pattern(const std::string& target) {
  return temp_pattern(kWritePrefix, target);
}

bool is_write_temp_of(const std::string& name, const std::string& file_name) {
  std::string middle;
  return file_name.size() <= kMaxNameInTemp && has_temp_form(name, kWritePrefix, &middle) &&
         middle == file_name;
}

}  // namespace platform
