// Where a user's named objects live: folders chosen from the user's identity alone, never from
// the environment, that no other user can create first, replace or make refuse.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

// The runtime folder the system makes for a logged-in user: /run/user/UID.
std::string user_runtime_folder(uid_t user);

// The folder in the user's home (the passwd entry's, not $HOME): HOME/.cache/karvo/HOST, HOST
// being the machine's node name (so that homes shared between machines keep them apart); "" when
// the user has no passwd entry or its home is not an absolute path.
std::string home_named_object_folder(uid_t user);

// Opens (close-on-exec, O_DIRECTORY) every folder of the caller's effective user that can be
// trusted, in this order: the runtime folder, when the system made it (the system's runtime root
// belongs to root and is writable by no one else, and the folder is the user's own and writable
// by no one else; it is never made here), and the home folder (made with mode 0700 as needed;
// the home and every folder on the way belong to the user and are writable by no one else). A
// folder that cannot be trusted is left out. Empty, with errno set (EACCES when no folder could
// be trusted), when none is left.
std::vector<UniqueFd> open_named_object_folders();

// Tests: while it lives, every named object of this process lives in that one folder instead
// (which must be a folder of the effective user, writable by no one else). Not thread-safe.
class ScopedNamedObjectFolder {
 public:
  explicit ScopedNamedObjectFolder(std::string folder);
  ~ScopedNamedObjectFolder();
  ScopedNamedObjectFolder(const ScopedNamedObjectFolder&) = delete;
  ScopedNamedObjectFolder& operator=(const ScopedNamedObjectFolder&) = delete;

  // The folder in force, if any.
  static const std::optional<std::string>& current();

 private:
  std::optional<std::string> saved_;
};

}  // namespace platform
