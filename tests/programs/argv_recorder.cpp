// Test stand-in for a started program: records how it was started, then optionally sleeps.
//
//   KARVO_ARGV_FILE   where to write the record (JSON, written whole through a rename):
//                     {"pid":N,"ppid":N,"exe":"...","cwd":"...","argv":["..."],"fds":[0,1,2]}
//                     "fds" lists the descriptors the program found open at its start.
//   KARVO_ARGV_SLEEP  seconds to sleep after writing (default 0); the program then exits with 0.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string json_text(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = atoi(entry->d_name);
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

std::string link_target(const char* link) {
  char buffer[PATH_MAX];
  ssize_t length = readlink(link, buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

void write_record(const char* path, int argc, char** argv, const std::vector<int>& fds) {
  std::string record = "{\"pid\":" + std::to_string(getpid()) +
                       ",\"ppid\":" + std::to_string(getppid()) +
                       ",\"exe\":" + json_text(link_target("/proc/self/exe")) +
                       ",\"cwd\":" + json_text(link_target("/proc/self/cwd")) + ",\"argv\":[";
  for (int i = 0; i < argc; ++i) record += (i ? "," : "") + json_text(argv[i]);
  record += "],\"fds\":[";
  for (size_t i = 0; i < fds.size(); ++i) record += (i ? "," : "") + std::to_string(fds[i]);
  record += "]}\n";

  std::string temporary = std::string(path) + ".tmp" + std::to_string(getpid());
  FILE* file = fopen(temporary.c_str(), "we");
  if (file == nullptr) return;
  fwrite(record.data(), 1, record.size(), file);
  if (fclose(file) == 0) rename(temporary.c_str(), path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> fds = open_descriptors();
  if (const char* path = getenv("KARVO_ARGV_FILE")) write_record(path, argc, argv, fds);
  if (const char* seconds = getenv("KARVO_ARGV_SLEEP")) {
    timespec rest{atoi(seconds), 0};
    while (nanosleep(&rest, &rest) != 0) {
    }
  }
  return 0;
}
