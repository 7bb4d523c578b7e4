// The wxWidgets session of the process: started once, on the main thread, just before the first
// window is needed, so that everything before it runs without a display.
#pragma once

#include <string>

namespace platform::dialog {

// Starts wxWidgets (and with it the display connection). False, with a reason for the user, when
// no display can be opened. Only LC_CTYPE stays taken from the environment afterwards.
bool WxStartSession(int argc, char** argv, std::string* error);

// Ends a started session; nothing when none was started.
void WxEndSession();

bool WxSessionRunning();

}  // namespace platform::dialog
