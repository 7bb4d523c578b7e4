#include "launcher_core/launcher_core.h"

// TODO(engine): the update list.
int LauncherCoreWrapper::InitUpdateList(const char*) { return 6; }
int LauncherCoreWrapper::BuildUpdateList(const char*) { return 0; }
int LauncherCoreWrapper::FormatUpdateList(const char*, const char*) { return 0; }
