// The wxWidgets back end of the dialog layer (dialog_backend.h says what each call does). The
// window exists while RunModal runs; the session (wx_session.h) must have been started before.
// No wx header is included here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dialog/dialog_backend.h"

namespace platform::dialog {

// One square image of an icon, size x size pixels, row by row, each 0xAARRGGBB.
struct IconImage {
  int size = 0;
  std::vector<std::uint32_t> argb;
};

class WxBackend : public DialogBackend {
 public:
  WxBackend();
  ~WxBackend() override;
  WxBackend(const WxBackend&) = delete;
  WxBackend& operator=(const WxBackend&) = delete;

  // The images SetIcon(resource) puts on the window (every size, the window system picks).
  void RegisterIcon(int resource, std::vector<IconImage> images);

  int RunModal(Dialog& dialog, const DialogTemplate& tmpl) override;
  void EndModal(int result) override;
  void PostMessage(const Message& message) override;
  void SetTimer(unsigned id, unsigned period_ms) override;
  void KillTimer(unsigned id) override;
  void SetIcon(int resource) override;
  void SetOuterSize(int width, int height) override;
  void SetCaption(const std::wstring& caption) override;
  void SetMinimizeBox(bool on) override;
  bool ShowInTaskbar(bool show) override;
  void SetControlText(int id, const std::wstring& text) override;
  void ShowControl(int id, bool show) override;
  void SetProgressRange(int id, int low, int high) override;
  void SetProgressStep(int id, int step) override;
  void SetProgressPos(int id, int pos) override;
  void SetMarquee(int id, bool on, unsigned period_ms) override;
  void FillBackground(std::uint32_t colour) override;
  int MessageBox(const MessageBoxRequest& request) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::dialog
