// The mount point of the file system that holds a path: the stand-in for the root of a drive.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The mount point (field 5 of a /proc/self/mountinfo line, its octal escapes decoded) that is
// the longest leading run of whole components of path; a later line wins over an earlier one
// of the same mount point (it is mounted over it). path must be absolute and canonical. "" when
// no line matches.
std::string find_mount_point(const std::vector<std::string>& mountinfo_lines,
                             const std::string& path);

// The mount point of the file system that holds path (links resolved), from
// /proc/self/mountinfo; "" when the path or the table cannot be read.
std::string mount_point_of(const std::string& path);

}  // namespace platform
