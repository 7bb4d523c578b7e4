#include <boost/make_shared.hpp>

#include <cstdio>
#include <string>

#include "platform/dialog/wx_backend.h"
#include "platform/dialog/wx_session.h"
#include "tq_common/other/logger.h"
#include "tq_common/other/server_config.h"
#include "znkarvo/app_icon.h"
#include "znkarvo/znkarvo_application.h"
#include "znkarvo/znkarvo_core.h"
#include "znkarvo/znkarvo_dlg.h"
#include "znkarvo/znkarvo_log.h"

namespace {

// The build's edition.
constexpr char kEdition[] = "0";

}  // namespace

bool ZNKarvo::InitInstance() {
  ServerConfig::Instance()->Load(kEdition, nullptr);
  tq_common::other_helper::enable_file_log(ServerConfig::Instance()->IsTestMode(), nullptr, false);

  platform::dialog::WxBackend backend;
  ZNKarvoDlg dialog(backend);
  g_core_wrapper = boost::make_shared<CoreWrapper>(&dialog);

  if (!g_core_wrapper->Init()) return false;
  if (!g_core_wrapper->CanRun()) return false;
  g_core_wrapper->KillStrayMainExe();
  if (!g_core_wrapper->Run()) return false;
  // Only the window shows the icon: drawing it waits until one is to be shown, so that the main
  // client's start does not wait for it.
  backend.RegisterIcon(IDR_MAINFRAME, znkarvo::draw_app_icon());

  std::string error;
  if (!platform::dialog::WxStartSession(argc_, argv_, &error)) {
    std::fprintf(stderr, "karvolauncher: %s; the launcher window cannot be shown.\n",
                 error.c_str());
    ZNKARVO_LOG(LOG_LEVEL_ERROR, "ZNKarvo::InitInstance", "no display: %s", error.c_str());
    exit_code_ = znkarvo::kExitNoDisplay;
    return false;
  }
  dialog.DoModal();

  // The loop ended through the base OK or Cancel command (Enter, Escape): no worker may outlive it.
  g_core_wrapper->StopUpdateWorker();
  platform::dialog::WxEndSession();
  return false;
}
