#include "support/install_temporaries.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/copy_file.h"
#include "platform/file_mode.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Files the launcher writes through the ini module or the analytics staging, by file name.
const char* const kProfileFiles[] = {"config.ini", "client.ini", "channelconfig.cfg",
                                     "staging_file"};

bool is_profile_temporary(const std::string& name) {
  return std::any_of(std::begin(kProfileFiles), std::end(kProfileFiles), [&name](const char* file) {
    const std::string start = std::string(".") + file + ".";
    return name.compare(0, start.size(), start) == 0;
  });
}

std::vector<fs::path> hidden_files_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' && entry.is_regular_file(error)) found.push_back(entry.path());
  }
  return found;
}

}  // namespace

std::vector<fs::path> left_temporaries(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name[0] == '.' && !is_profile_temporary(name) && it->is_regular_file(error) &&
        !it->is_symlink(error)) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

fs::path leave_cut_short_copy(const fs::path& source, const fs::path& target) {
  const std::vector<fs::path> before = hidden_files_in(target.parent_path());
  const pid_t child = ::fork();
  if (child == 0) {
    platform::PreparedFile prepared =
        platform::prepare_copy(source.string(), target.string(), platform::process_umask());
    ::_exit(prepared.ready() ? 0 : 1);  // no destructor runs: the fresh file stays
  }
  int status = 0;
  while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  for (const fs::path& file : hidden_files_in(target.parent_path())) {
    if (std::find(before.begin(), before.end(), file) == before.end()) return file;
  }
  return fs::path();
}

}  // namespace test_support
