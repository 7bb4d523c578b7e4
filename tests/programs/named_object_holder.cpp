// Test program: opens the named object given as its argument, writes "exists=1" or "exists=0"
// (or "error=ERRNO") on stdout, then holds the object until its stdin reaches end of file.
// The name is taken as ASCII.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "platform/named_object.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string narrow = argv[1];
  std::wstring name(narrow.begin(), narrow.end());
  std::unique_ptr<platform::NamedObject> object = platform::create_named_mutex(name);
  if (object) {
    printf("exists=%d\n", object->already_exists() ? 1 : 0);
  } else {
    printf("error=%d\n", errno);
  }
  fflush(stdout);
  char byte;
  for (;;) {
    ssize_t got = read(0, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
  return 0;
}
