// Starts one program COUNT times at the same instant and waits for every copy:
//
//   simultaneous_start COUNT RESULT_FILE PROGRAM [ARG...]
//
// Each child blocks on a pipe until all are forked; closing the pipe releases them together.
// RESULT_FILE gets one exit code a line (128 + signal for a signal), written whole through a
// rename once the last one has ended.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: simultaneous_start COUNT RESULT_FILE PROGRAM [ARG...]\n");
    return 2;
  }
  const int count = atoi(argv[1]);
  int gate[2];
  if (pipe(gate) != 0) return 3;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t child = fork();
    if (child < 0) return 4;
    if (child == 0) {
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
      execv(argv[3], argv + 3);
      _exit(127);
    }
    children.push_back(child);
  }
  close(gate[0]);
  close(gate[1]);  // every child's read ends now
  std::string codes;
  for (pid_t child : children) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    codes += std::to_string(code) + "\n";
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  FILE* file = fopen(temporary.c_str(), "we");
  if (file == nullptr) return 5;
  fputs(codes.c_str(), file);
  if (fclose(file) != 0 || rename(temporary.c_str(), argv[2]) != 0) return 6;
  return 0;
}
