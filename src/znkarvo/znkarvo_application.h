// The application: the whole run of the launcher, from the configuration to the modal dialog.
#pragma once

namespace znkarvo {

// Exit code of a run that could not show its window (no display).
constexpr int kExitNoDisplay = 2;

}  // namespace znkarvo

class ZNKarvo {
 public:
  ZNKarvo(int argc, char** argv) : argc_(argc), argv_(argv) {}

  // Runs the launcher; always false (the program then ends). exit_code() tells how it went.
  bool InitInstance();

  int exit_code() const { return exit_code_; }

 private:
  int argc_;
  char** argv_;
  int exit_code_ = 0;
};
