#include "launcher_core/launcher_core.h"

#include <boost/thread.hpp>

LauncherCoreWrapper::LauncherCoreWrapper()
    : version(0),
      product_id(0),
      channel_id(0),
      retry_times(0),
      is_gray_update(0),
      total_bytes(0),
      done_bytes(0),
      last_event(-1) {}

// The worker is released, not interrupted or joined; the downloader's destructor stops a transfer.
LauncherCoreWrapper::~LauncherCoreWrapper() = default;


void LauncherCoreWrapper::OnUpdateEvent(int, int64_t, int64_t, int64_t) {}

std::wstring LauncherCoreWrapper::GetRenameLaunchArgs() { return std::wstring(); }

bool LauncherCoreWrapper::LaunchMainExe() { return false; }

void LauncherCoreWrapper::OnUpdateListBuilt() {}

// TODO(engine): InitConfig, InitConfigInDir, Reset, GetVersionHeader, GetTokenHeader, GetUserToken,
// HasThirdPartyPath, ReportFailure.
bool LauncherCoreWrapper::InitConfig(const char*) { return false; }
bool LauncherCoreWrapper::InitConfigInDir(const char*, const std::wstring&) { return false; }
void LauncherCoreWrapper::Reset() {}
std::string LauncherCoreWrapper::GetVersionHeader() { return std::string(); }
std::string LauncherCoreWrapper::GetTokenHeader() { return std::string(); }
std::string LauncherCoreWrapper::GetUserToken() { return std::string(); }
bool LauncherCoreWrapper::HasThirdPartyPath() const { return !third_party_path.empty(); }
void LauncherCoreWrapper::ReportFailure(int, int, const char*) {}
