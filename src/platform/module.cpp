#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/code_page.h"

namespace platform {
namespace {

// readlink with a buffer that grows until the whole target fits.
std::string read_link(const char* link) {
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink(link, buffer.data(), buffer.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The running executable's path. Once its file has been removed (or replaced), the kernel adds
// " (deleted)" to the link's text; the path it was started from is the text without that mark.
std::string executable_path() {
  static const char kSelf[] = "/proc/self/exe";
  static const std::string kDeletedMark = " (deleted)";
  std::string path = read_link(kSelf);
  if (path.size() <= kDeletedMark.size() ||
      path.compare(path.size() - kDeletedMark.size(), kDeletedMark.size(), kDeletedMark) != 0) {
    return path;
  }
  // A file whose name really ends in the mark is the running file itself.
  struct stat running {}, named {};
  if (stat(kSelf, &running) == 0 && stat(path.c_str(), &named) == 0 &&
      running.st_dev == named.st_dev && running.st_ino == named.st_ino) {
    return path;
  }
  path.resize(path.size() - kDeletedMark.size());
  return path;
}

std::string absolute_path(const char* path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path, nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string(path);
}

}  // namespace

std::string module_file_path(HMODULE module) {
  try {
    if (module == nullptr) return executable_path();
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
      return std::string();
    }
    // The executable's own map has an empty name.
    if (map->l_name == nullptr || map->l_name[0] == '\0') return executable_path();
    return absolute_path(map->l_name);
  } catch (...) {
    return std::string();
  }
}

std::wstring module_file_name(HMODULE module) {
  const std::string path = module_file_path(module);
  return multi_byte_to_wide(CP_ACP, path.data(), path.size());
}

}  // namespace platform
