// Named mutexes and events: objects that processes of one user share by name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// A named object, held while this object lives. It is a lock file named after the object in the
// per-user runtime folder, held with flock on a close-on-exec descriptor; it stops being held
// when its last holder closes it or ends (also by a crash or SIGKILL). Mutexes and events share
// one name space; nothing here waits on, signals or owns them beyond holding.
class NamedObject {
 public:
  // Opens the object of that name, creating it when no live process holds it. Null, with errno
  // set, when the runtime folder or the lock file cannot be used. An empty name gives an object
  // of its own that no other process can see.
  static std::unique_ptr<NamedObject> Create(const std::wstring& name);

  // True when another live process held the object when it was opened ("already exists").
  bool already_exists() const { return already_exists_; }

 private:
  NamedObject(int fd, bool already_exists) : fd_(fd), already_exists_(already_exists) {}

  UniqueFd fd_;
  bool already_exists_;
};

// CreateMutexW with default security, not initially owned.
inline std::unique_ptr<NamedObject> create_named_mutex(const std::wstring& name) {
  return NamedObject::Create(name);
}

// CreateEventW with default security (its reset mode and state have no use here).
inline std::unique_ptr<NamedObject> create_named_event(const std::wstring& name) {
  return NamedObject::Create(name);
}

// The per-user runtime folder: $XDG_RUNTIME_DIR when set, else /tmp/karvo-UID (created with mode
// 0700). The folder must be a directory (not a symbolic link) owned by the effective user and
// writable by no one else; otherwise it is refused. Returns an O_DIRECTORY descriptor (close-on-
// exec) that the caller closes, or -1 with errno set (EPERM for a refused folder).
int open_runtime_folder();

// The lock file's name for an object name, at most max_length bytes: letters, digits and "{}-_."
// stay, every other character becomes "%" and its code in six hex digits (codes above U+FFFFFF:
// "%%" and eight hex digits); ".lock" is appended. When that is longer than max_length the name
// is "~", the SHA-256 of that form in hex, and ".lock" (70 bytes). Different object names give
// different file names.
std::string named_object_file_name(const std::wstring& name, size_t max_length);

// The same for the usual name length of Linux file systems (NAME_MAX, 255).
std::string named_object_file_name(const std::wstring& name);

}  // namespace platform
