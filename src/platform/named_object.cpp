#include "platform/named_object.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/named_object_folder.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

bool keeps_character(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'{' || c == L'}' || c == L'-' || c == L'_' || c == L'.';
}

// Kept characters as they are, "%" and six hex digits for any other code up to U+FFFFFF, "%%"
// and eight hex digits above: "%" never stays, so the form reads back one way only.
std::string escaped_name(const std::wstring& name) {
  std::string escaped;
  for (wchar_t c : name) {
    unsigned code = static_cast<unsigned>(c);
    char text[16];
    if (keeps_character(c)) {
      escaped.push_back(static_cast<char>(c));
    } else if (code <= 0xFFFFFFu) {
      std::snprintf(text, sizeof text, "%%%06X", code);
      escaped += text;
    } else {
      std::snprintf(text, sizeof text, "%%%%%08X", code);
      escaped += text;
    }
  }
  return escaped;
}

std::optional<std::string> sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0x0F]);
  }
  return text;
}

// The longest file name the folder's file system takes.
size_t name_length_limit(int folder) {
  long limit = fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

int flock_retrying(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

// Opens the object's lock file in folder and takes the holder's shared lock; *held_by_others
// tells whether another live process held it. An invalid descriptor, errno set, on failure.
UniqueFd hold_in(int folder, const std::wstring& name, bool* held_by_others) {
  const std::string file = named_object_file_name(name, name_length_limit(folder));
  UniqueFd object(openat(folder, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!object.valid()) return object;

  // Every holder keeps a shared lock. Whether anyone holds it is tested with an exclusive lock,
  // under the folder's lock so that no other opener tests or converts in between.
  if (flock_retrying(folder, LOCK_EX) != 0) return UniqueFd();
  *held_by_others = false;
  if (flock_retrying(object.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return UniqueFd();
    *held_by_others = true;
  }
  if (flock_retrying(object.get(), LOCK_SH) != 0) return UniqueFd();
  flock(folder, LOCK_UN);
  return object;
}

}  // namespace

std::string named_object_file_name(const std::wstring& name, size_t max_length) {
  std::string file = escaped_name(name) + ".lock";
  if (file.size() <= max_length) return file;
  // Without a digest the long name stays, and opening it fails (ENAMETOOLONG).
  std::optional<std::string> digest = sha256_hex(file);
  return digest ? "~" + *digest + ".lock" : file;
}

std::string named_object_file_name(const std::wstring& name) {
  return named_object_file_name(name, NAME_MAX);
}

std::unique_ptr<NamedObject> NamedObject::Create(const std::wstring& name) {
  if (name.empty()) return std::unique_ptr<NamedObject>(new NamedObject({}, false));

  std::vector<UniqueFd> folders = open_named_object_folders();
  if (folders.empty()) return nullptr;
  std::vector<UniqueFd> files;
  bool already_exists = false;
  for (const UniqueFd& folder : folders) {
    bool held_by_others = false;
    UniqueFd file = hold_in(folder.get(), name, &held_by_others);
    if (!file.valid()) return nullptr;
    already_exists = already_exists || held_by_others;
    files.push_back(std::move(file));
  }
  return std::unique_ptr<NamedObject>(new NamedObject(std::move(files), already_exists));
}

}  // namespace platform
