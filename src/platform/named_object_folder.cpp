#include "platform/named_object_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kSystemRuntimeRoot[] = "/run/user";

std::optional<std::string>& override_storage() {
  static std::optional<std::string> folder;
  return folder;
}

// Owned by that user and writable by no one else: no other user can add, rename or remove
// what is inside.
bool trusted(int folder, uid_t owner) {
  struct stat info {};
  return fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == owner &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

UniqueFd open_folder(int parent, const char* name, int flags) {
  return UniqueFd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags));
}

// The trusted sub-folder name of parent, made as needed.
UniqueFd trusted_child(int parent, const char* name, uid_t user, int flags) {
  if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return UniqueFd();
  UniqueFd child = open_folder(parent, name, flags);
  if (!child.valid() || !trusted(child.get(), user)) return UniqueFd();
  return child;
}

UniqueFd open_runtime_folder(uid_t user) {
  UniqueFd root = open_folder(AT_FDCWD, kSystemRuntimeRoot, O_NOFOLLOW);
  if (!root.valid() || !trusted(root.get(), 0)) return UniqueFd();
  UniqueFd folder = open_folder(root.get(), std::to_string(user).c_str(), O_NOFOLLOW);
  if (!folder.valid() || !trusted(folder.get(), user)) return UniqueFd();
  return folder;
}

std::optional<std::string> home_of(uid_t user) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry {};
  passwd* found = nullptr;
  while (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || entry.pw_dir == nullptr || entry.pw_dir[0] != '/') return std::nullopt;
  return std::string(entry.pw_dir);
}

// The node name with every character but letters, digits, ".", "-" and "_" made "_".
std::string host_folder_name() {
  utsname names {};
  std::string host = uname(&names) == 0 ? names.nodename : "";
  for (char& c : host) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!kept) c = '_';
  }
  if (host.empty() || host == "." || host == "..") host = "_" + host;
  return host;
}

UniqueFd open_home_folder(uid_t user) {
  std::optional<std::string> home = home_of(user);
  if (!home) return UniqueFd();
  // The home and a .cache that the user made a link may lie anywhere the user chose; our own
  // folders below are never followed through a link.
  UniqueFd folder = open_folder(AT_FDCWD, home->c_str(), 0);
  if (!folder.valid() || !trusted(folder.get(), user)) return UniqueFd();
  folder = trusted_child(folder.get(), ".cache", user, 0);
  if (!folder.valid()) return folder;
  folder = trusted_child(folder.get(), "karvo", user, O_NOFOLLOW);
  if (!folder.valid()) return folder;
  return trusted_child(folder.get(), host_folder_name().c_str(), user, O_NOFOLLOW);
}

}  // namespace

std::string user_runtime_folder(uid_t user) {
  return std::string(kSystemRuntimeRoot) + "/" + std::to_string(user);
}

std::string home_named_object_folder(uid_t user) {
  std::optional<std::string> home = home_of(user);
  if (!home) return "";
  return *home + "/.cache/karvo/" + host_folder_name();
}

std::vector<UniqueFd> open_named_object_folders() {
  const uid_t user = geteuid();
  std::vector<UniqueFd> folders;
  if (const std::optional<std::string>& chosen = ScopedNamedObjectFolder::current()) {
    UniqueFd folder = open_folder(AT_FDCWD, chosen->c_str(), O_NOFOLLOW);
    if (folder.valid() && trusted(folder.get(), user)) folders.push_back(std::move(folder));
  } else {
    UniqueFd runtime = open_runtime_folder(user);
    if (runtime.valid()) folders.push_back(std::move(runtime));
    UniqueFd home = open_home_folder(user);
    if (home.valid()) folders.push_back(std::move(home));
  }
  if (folders.empty()) errno = EACCES;
  return folders;
}

ScopedNamedObjectFolder::ScopedNamedObjectFolder(std::string folder) : saved_(override_storage()) {
  override_storage() = std::move(folder);
}

ScopedNamedObjectFolder::~ScopedNamedObjectFolder() { override_storage() = saved_; }

const std::optional<std::string>& ScopedNamedObjectFolder::current() { return override_storage(); }

}  // namespace platform
