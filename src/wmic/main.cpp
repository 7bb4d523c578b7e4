// wmic.exe: the hardware-query tool that the machine fingerprint runs.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "wmic/tool.h"

int main(int argc, char** argv) {
  try {
    // The program name is skipped; with argc 0 the range is empty.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string out, err;
    const int code = wmic::run_query(args, wmic::Roots{}, &out, &err);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    // A failed flush turns the result into 1, so lost output does not end with the query's own
    // code.
    return std::fflush(stdout) == 0 ? code : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ERROR:\r\nDescription = %s\r\n", error.what());
    return 1;
  }
}
