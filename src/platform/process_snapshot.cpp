#include "platform/process_snapshot.h"

#include <dirent.h>

#include <cctype>
#include <memory>

#include "platform/process_info.h"

namespace platform {
namespace {

constexpr size_t kShortNameLength = 15;

std::string& root_storage() {
  static std::string root = "/proc";
  return root;
}

bool all_digits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    // The cast matters: isdigit is undefined for negative values, which a plain char may hold.
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  }
  return true;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string file_name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

bool ProcessEntry::name_matches(const std::string& name) const {
  // The cut name "averylongprogra" matches "averylongprogram", but also other names that begin
  // with these 15 letters. Shorter kernel names are complete and need an exact match.
  if (short_name && exe_name.size() >= kShortNameLength) {
    return name.size() >= exe_name.size() &&
           equal_ignoring_ascii_case(exe_name, name, exe_name.size());
  }
  return name.size() == exe_name.size() && equal_ignoring_ascii_case(exe_name, name, name.size());
}

bool take_process_snapshot(std::vector<ProcessEntry>* entries) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(proc_root().c_str()));
  if (!dir) return false;
  entries->clear();
  while (dirent* item = readdir(dir.get())) {
    if (!all_digits(item->d_name)) continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(std::stol(item->d_name));
    ProcessStat stat;
    std::string kernel_name;
    if (!read_process_stat(proc_root(), entry.pid, &stat, &kernel_name)) continue;  // ended
    if (stat.state == 'Z' || stat.state == 'X') continue;
    if (!read_process_user(proc_root(), entry.pid, &entry.user)) continue;  // ended
    entry.parent = stat.parent;
    std::string exe_path;
    if (read_exe_path(entry.pid, &exe_path)) {
      entry.exe_name = file_name_of(exe_path);
    } else {
      entry.exe_name = kernel_name;
      entry.short_name = true;
    }
    entries->push_back(std::move(entry));
  }
  return true;
}

const std::string& proc_root() { return root_storage(); }

ScopedProcRoot::ScopedProcRoot(std::string root) : saved_(root_storage()) {
  root_storage() = std::move(root);
}

ScopedProcRoot::~ScopedProcRoot() { root_storage() = saved_; }

}  // namespace platform
