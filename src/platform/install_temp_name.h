// The names of the fresh files that are written whole beside their target and then renamed over
// it. Two forms, each made by one kind of writer only, so that the ones a process cut short (a
// kill, a power cut) can be told from every other file and removed later: the installer's (the
// copy or unpacked entry of an update) and a plain write's (platform/replace_file.h: the ini files,
// the analytics staging file).
#pragma once

#include <string>

namespace platform {

// The mkostemp pattern of a fresh file for target: "<folder>/.karvo-install-<name>.XXXXXX", the
// name cut so that the result stays a valid file name.
std::string install_temp_pattern(const std::string& target);

// True when a file name (without folder) has the form of install_temp_pattern after mkostemp:
// the prefix, a name, "." and six letters or digits.
bool is_install_temp_name(const std::string& name);

// The mkostemp pattern of a plain write's fresh file for target:
// "<folder>/.karvo-write-<name>.XXXXXX", the name cut as in install_temp_pattern.
std::string write_temp_pattern(const std::string& target);

// True when a file name (without folder) is a fresh file of write_temp_pattern(<folder>/file_name)
// after mkostemp. Always false for a file_name too long to be kept whole in the pattern: the
// fresh files of two such names could not be told apart.
bool is_write_temp_of(const std::string& name, const std::string& file_name);

}  // namespace platform
