// The names of the installer's fresh files: the copy or unpacked entry that is written whole beside
// its target and then renamed over it. One form that only the installer makes, so that the ones a
// run cut short (a kill, a power cut) can be told from every other file and removed later.
#pragma once

#include <string>

namespace platform {

// The mkostemp pattern of a fresh file for target: "<folder>/.karvo-install-<name>.XXXXXX", the
// name cut so that the result stays a valid file name.
std::string install_temp_pattern(const std::string& target);

// True when a file name (without folder) has the form of install_temp_pattern after mkostemp:
// the prefix, a name, "." and six letters or digits.
bool is_install_temp_name(const std::string& name);

}  // namespace platform
