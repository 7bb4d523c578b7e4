// The error box of a failed update or start, with the customer-service web chat.
#include "build_config.h"
#include "platform/shell_open.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"
#include "tq_common/shence_report.h"
#include "znkarvo/znkarvo_dlg.h"

namespace pd = platform::dialog;

std::string web_chat_address() {
  // The build values go in unescaped, so they must already be valid inside a URL.
  return std::string("https://") + build_config::kWEBCHAT_HOST + "/customer/?tenantID=" +
         build_config::kWEBCHAT_TENANT_ID +
         "&customerID=&companyID=&openCustomerID=&openCompanyID=&channelType=" +
         build_config::kWEBCHAT_CHANNEL_TYPE;
}

// A nonzero kind selects the text for a failed start, zero the one for a failed update.
ZNKarvoDlg::LRESULT ZNKarvoDlg::OnUpdateFailed(WPARAM kind, LPARAM) {
  KillTimer(kProgressTimer);
  pd::MessageBoxRequest box;
  box.text = kind != 0 ? L"程序启动失败,请联系客服!" : L"升级失败,请重试或联系客服!";
  box.caption = L"错误";
  box.yes_label = L"联系客服";
  box.no_label = L"退出";
  if (tq_common::other_helper::string_to_lower(ServerConfig::Instance()->edition.c_str()) == "1") {
    ShenceReport::Instance()->ReportStart(0);
  }
  // Either answer leads to the close below; "yes" opens the chat first. Posting WM_CLOSE lets this
  // handler return before the window closes.
  if (backend().MessageBox(box) == pd::IDYES) platform::shell_open(web_chat_address());
  PostMessage(pd::WM_CLOSE);
  return 0;
}
