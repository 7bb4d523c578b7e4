#include "launcher_core/launcher_core.h"

// TODO(worker): the update worker.
bool LauncherCoreWrapper::StartUpdate() { return false; }
void LauncherCoreWrapper::UpdateThread() {}
void LauncherCoreWrapper::OnDownloadProgress(void*, int64_t, int64_t, int64_t) {}
bool LauncherCoreWrapper::UnzipFile(const wchar_t*, const wchar_t*) { return false; }
void LauncherCoreWrapper::WriteGrayState(int) {}
