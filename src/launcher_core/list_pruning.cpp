#include "launcher_core/launcher_core.h"

// TODO(engine): pruning and digest comparison.
void LauncherCoreWrapper::CleanDriveRoot() {}
bool LauncherCoreWrapper::ScanThirdPartyFolder() { return false; }
void LauncherCoreWrapper::PruneThirdParty() {}
void LauncherCoreWrapper::PruneProductZip() {}
int LauncherCoreWrapper::CompareDigests() { return 0; }
bool LauncherCoreWrapper::IsHotUpdated(const wchar_t*, const wchar_t*) { return false; }
