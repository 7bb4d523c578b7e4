#include "tq_common/other/file_helper.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <system_error>

#include <openssl/evp.h>

#include "platform/path_exists.h"
#include "platform/unique_fd.h"
#include "platform/version_record.h"
#include "tq_common/other/byte_codec.h"
#include "tq_common/other/text_helper.h"

namespace tq_common {
namespace other_helper {
namespace fs = std::filesystem;
namespace {

// Wide paths reach the file system in their ANSI form.
fs::path native_path(const wchar_t* path) { return fs::path(wide_to_ansi(path)); }

// A regular file opened for reading. Anything else at the path (a named pipe, a device, a folder)
// counts as a file that cannot be opened: the open never waits for a writer, and reading never
// follows an endless stream.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const wchar_t* path)
      : fd_(path == nullptr ? -1
                            : open(wide_to_ansi(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (!fd_.valid()) return;
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      fd_.reset();
      return;
    }
    const int flags = fcntl(fd_.get(), F_GETFL);
    if (flags != -1) fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK);
    posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  bool is_open() const { return fd_.valid(); }

  // Bytes read (0 at the end of the file), or -1 on a read error.
  ssize_t read_some(void* buffer, std::size_t size) {
    for (;;) {
      ssize_t got = read(fd_.get(), buffer, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  // Size of a regular file, 0 when unknown (a hint only: the reads go to the end of the file).
  std::size_t size_hint() const {
    struct stat info {};
    if (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return 0;
    return static_cast<std::size_t>(info.st_size);
  }

 private:
  platform::UniqueFd fd_;
};

// The extension as the listing compares it: from the last "." of the name, dot included
// (all of ".cfg"); empty when the name has no ".".
std::wstring extension_of(const std::wstring& name) {
  const std::size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : name.substr(dot);
}

std::set<std::wstring> split_extensions(const wchar_t* extensions) {
  std::set<std::wstring> pieces;
  if (extensions == nullptr) return pieces;
  const std::wstring text = extensions;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(L',', start);
    pieces.insert(text.substr(start, comma - start));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

bool delete_directory(const wchar_t* path, bool no_recreate) {
  if (path == nullptr) return true;
  try {
    if (!platform::PathFileExistsW(path)) return true;
    const fs::path target = native_path(path);
    try {
      fs::remove_all(target);
    } catch (const std::exception&) {
      return true;  // what was removed stays removed; nothing is created again
    }
    if (!no_recreate) {
      std::error_code ignored;
      fs::create_directory(target, ignored);
    }
  } catch (...) {
  }
  return true;
}

bool get_dir_files(const wchar_t* folder, std::vector<std::wstring>& out, bool recursive,
                   const wchar_t* extensions, bool skip_dirs) {
  if (folder == nullptr) return true;
  try {
    const fs::path root = native_path(folder);
    std::error_code ignored;
    if (!fs::exists(root, ignored)) return true;

    const std::set<std::wstring> wanted = split_extensions(extensions);
    const std::wstring given = folder;
    const std::wstring prefix = given.empty() || given.back() == L'/' ? given : given + L"/";
    const std::string& root_text = root.native();

    auto visit = [&](const fs::directory_entry& entry) {
      if (skip_dirs && entry.is_directory()) return;
      const std::wstring name = ansi_to_wide(entry.path().filename().c_str());
      if (!wanted.empty() && wanted.count(extension_of(name)) == 0) return;
      // The entry's path below the folder, subfolders joined with "/".
      std::string below = entry.path().native().substr(root_text.size());
      if (!below.empty() && below.front() == '/') below.erase(0, 1);
      out.push_back(prefix + ansi_to_wide(below.c_str()));
    };
    if (recursive) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        visit(entry);
      }
    } else {
      for (const fs::directory_entry& entry : fs::directory_iterator(root)) visit(entry);
    }
    return true;
  } catch (...) {
    return false;
  }
}

std::string read_file_content(const wchar_t* path) {
  try {
    ReadOnlyFile file(path);
    if (!file.is_open()) return std::string();
    std::string content;
    content.reserve(file.size_hint());
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = file.read_some(buffer, sizeof buffer);
      if (got < 0) return std::string();  // never a part of the file
      if (got == 0) return content;
      content.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (...) {
    return std::string();
  }
}

std::wstring get_file_md5(const wchar_t* path) {
  try {
    ReadOnlyFile file(path);
    if (!file.is_open()) return std::wstring();
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
      return std::wstring();
    }
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
      const ssize_t got = file.read_some(buffer.data(), buffer.size());
      if (got < 0) return std::wstring();  // never the digest of a part of the file
      if (got == 0) break;
      if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
        return std::wstring();
      }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digest_length) != 1 || digest_length != 16) {
      return std::wstring();
    }
    char hex[33] = {};
    if (hex_encode(hex, 32, digest, digest_length) != 32) return std::wstring();
    return utf8_to_wide(std::string(hex, 32));
  } catch (...) {
    return std::wstring();
  }
}

std::string get_file_version(const char* path) {
  if (path == nullptr) return std::string();
  try {
    const std::optional<platform::VersionRecord> record = platform::read_version_record(path);
    if (!record) return std::string();
    return string_format("%u.%u.%u.%u", record->dwFileVersionMS >> 16,
                         record->dwFileVersionMS & 0xFFFFu, record->dwFileVersionLS >> 16,
                         record->dwFileVersionLS & 0xFFFFu);
  } catch (...) {
    return std::string();
  }
}

}  // namespace other_helper
}  // namespace tq_common
