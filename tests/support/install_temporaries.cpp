#include "support/install_temporaries.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/copy_file.h"
#include "platform/file_mode.h"
#include "platform/install_temp_name.h"

namespace test_support {

namespace fs = std::filesystem;

namespace {

// The analytics staging file is written by whichever process reports, under no lock shared
// between processes, so no one can tell a killed write's fresh file from a live one: such a
// fresh file is never removed by anyone but its writer.
bool is_staging_temporary(const std::string& name) {
  return platform::is_write_temp_of(name, "staging_file");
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
    if (name[0] == '.' && !is_staging_temporary(name) && it->is_regular_file(error) &&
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
