// Test program: opens the named object given as its argument, writes "exists=1" or "exists=0"
// (or "error=ERRNO") on stdout, then holds the object until its stdin reaches end of file.
// The name is taken as ASCII. With KARVO_NAMED_OBJECT_FOLDER set, the object lives in that
// folder (as under a platform::ScopedNamedObjectFolder).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/named_object.h"
#include "platform/named_object_folder.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string narrow = argv[1];
  std::wstring name(narrow.begin(), narrow.end());
  std::optional<platform::ScopedNamedObjectFolder> folder;
  if (const char* chosen = getenv("KARVO_NAMED_OBJECT_FOLDER")) folder.emplace(chosen);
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
