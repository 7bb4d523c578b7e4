#include "launcher_core/launcher_core.h"

// TODO(worker): the self-replacement.
bool LauncherCoreWrapper::RenameLaunch() { return false; }
bool LauncherCoreWrapper::NeedRenameLaunch() { return false; }
bool LauncherCoreWrapper::IsUpdateCopyRunning() { return false; }
void LauncherCoreWrapper::DeleteUpdateCopy() {}
