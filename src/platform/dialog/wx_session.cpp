#include "platform/dialog/wx_session.h"

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace platform::dialog {

namespace {

bool g_running = false;

// The program keeps numbers and messages in the C locale; the toolkit may take every category
// from the environment while it starts. Puts back all categories but LC_CTYPE.
class LocaleKeeper {
 public:
  LocaleKeeper() : saved_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleKeeper() {
    std::string ctype = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_ALL, saved_.c_str());
    std::setlocale(LC_CTYPE, ctype.c_str());
  }

 private:
  std::string saved_;
};

}  // namespace

bool WxStartSession(int argc, char** argv, std::string* error) {
  if (g_running) return true;
  LocaleKeeper keep_locale;
  // wxEntryStart owns the application object from here on (wxEntryCleanup deletes it).
  wxApp::SetInstance(std::make_unique<wxApp>().release());
  // wxEntryStart may rearrange the array it is given; hand it a copy.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  int count = argc;
  if (!wxEntryStart(count, args.data())) {
    if (error != nullptr) *error = "cannot open the display (is DISPLAY set?)";
    return false;
  }
  // Messages of the toolkit's own log would open windows of their own; keep them on stderr.
  std::unique_ptr<wxLog> previous(
      wxLog::SetActiveTarget(std::make_unique<wxLogStderr>().release()));  // wx owns the new one
  g_running = true;
  return true;
}

void WxEndSession() {
  if (!g_running) return;
  g_running = false;
  wxEntryCleanup();
}

bool WxSessionRunning() { return g_running; }

}  // namespace platform::dialog
