// Named mutexes and events: objects that processes of one user share by name.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {

// A named object, held while this object lives. It is a lock file named after the object in each
// folder of the user's named objects (named_object_folder.h), held with flock on a close-on-exec
// descriptor; it stops being held when its last holder closes it or ends (also by a crash or
// SIGKILL). Two processes of one user share at least the home folder whenever it can be used, and
// the runtime folder when the system made it, so that a runtime folder that appears or goes
// between two starts never parts them. Mutexes and events share one name space; nothing here
// waits on, signals or owns them beyond holding.
class NamedObject {
 public:
  // Opens the object of that name, creating it when no live process holds it. Null, with errno
  // set, when no folder can be trusted (EACCES) or a lock file cannot be used. An empty name gives
  // an object of its own that no other process can see.
  static std::unique_ptr<NamedObject> Create(const std::wstring& name);

  // True when another live process held the object, in any of its folders, when it was opened
  // ("already exists").
  bool already_exists() const { return already_exists_; }

 private:
  NamedObject(std::vector<UniqueFd> files, bool already_exists)
      : files_(std::move(files)), already_exists_(already_exists) {}

  std::vector<UniqueFd> files_;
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

// The lock file's name for an object name, at most max_length bytes: letters, digits and "{}-_."
// stay, every other character becomes "%" and its code in six hex digits (codes above U+FFFFFF:
// "%%" and eight hex digits); ".lock" is appended. When that is longer than max_length the name
// is "~", the SHA-256 of that form in hex, and ".lock" (70 bytes). Different object names give
// different file names.
std::string named_object_file_name(const std::wstring& name, size_t max_length);

// The same for the usual name length of Linux file systems (NAME_MAX, 255).
std::string named_object_file_name(const std::wstring& name);

}  // namespace platform
