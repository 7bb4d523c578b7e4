#include "launcher_core/launcher_core.h"

// TODO(engine): the version query.
int LauncherCoreWrapper::CheckUpdate() { return 0; }
int LauncherCoreWrapper::InitUpdate() { return 0; }
bool LauncherCoreWrapper::IsUpdateError(int result) { return result >= 5 && result <= 9; }
int LauncherCoreWrapper::CheckLocalXmlUrl() { return -1; }
bool LauncherCoreWrapper::IsAutoUpdateFlagSet() { return false; }
bool LauncherCoreWrapper::IsNotInstalled() { return true; }
