// The file a path names once every symbolic link in its last component has been followed.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Follows path while it is a symbolic link (a relative link target is taken from the link's
// folder) and returns the first path that is no link: an existing file of another kind, or the
// missing file a dangling link points to. Nullopt with errno set when a link cannot be read or
// more than 40 links follow each other (ELOOP).
std::optional<std::string> resolve_link_target(const std::string& path);

}  // namespace platform
