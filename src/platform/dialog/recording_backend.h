// A dialog back end without a window: it keeps the window's state, records every call in order,
// and lets a test deliver what a user or the window system would (close box, clicks, keys, timer
// ticks, message-box answers) and run the queued messages.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/dialog/dialog_backend.h"

namespace platform::dialog {

class RecordingBackend : public DialogBackend {
 public:
  struct ControlState {
    ControlKind kind = ControlKind::Static;
    std::wstring text;
    bool visible = true;
    int range_low = 0, range_high = 100, step = 10, pos = 0;
    bool marquee = false;
    unsigned marquee_period_ms = 0;
  };

  // --- DialogBackend ---
  // Creates the window state from the template, calls InitDialog, then runs queued messages
  // until EndModal or until none is left. Returns EndModal's result, or kModalStillOpen when
  // the loop would still wait: the window then stays open for the test to go on with.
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
  // Records the request and answers the next queued answer (IDNO when none is queued).
  int MessageBox(const MessageBoxRequest& request) override;

  // --- Driving the window (main thread, while open) ---
  // Delivers queued messages in arrival order (also those posted while running) until none is
  // left or the loop ended; returns how many were delivered.
  int RunQueued();
  // One tick of a running timer; false (nothing delivered) when that timer is not running.
  bool Tick(unsigned id);
  void Close();
  void Click(int id);
  bool KeyDown(int virtual_key, bool alt);
  void QueueMessageBoxAnswer(int answer);

  // --- What happened ---
  bool open() const { return open_; }
  bool ended() const { return ended_; }
  int end_result() const { return end_result_; }
  int init_count() const { return init_count_; }
  const ControlState& control(int id) const;
  bool timer_running(unsigned id) const { return timers_.count(id) != 0; }
  unsigned timer_period(unsigned id) const;
  const std::wstring& caption() const { return caption_; }
  int outer_width() const { return outer_width_; }
  int outer_height() const { return outer_height_; }
  int icon() const { return icon_; }
  bool minimize_box() const { return minimize_box_; }
  bool taskbar_button() const { return taskbar_button_; }
  std::size_t queued() const;
  const std::vector<MessageBoxRequest>& message_boxes() const { return message_boxes_; }
  // Every call in order, one line each, e.g. L"SetControlText 1057 ...".
  std::vector<std::wstring> calls() const;
  // Messages handed to the dialog from the queue, in delivery order.
  const std::vector<Message>& delivered() const { return delivered_; }

 private:
  void Record(std::wstring line);
  ControlState& Control(int id);

  Dialog* dialog_ = nullptr;
  bool open_ = false;
  bool ended_ = false;
  int end_result_ = kModalStillOpen;
  int init_count_ = 0;
  std::map<int, ControlState> controls_;
  std::map<unsigned, unsigned> timers_;
  std::wstring caption_;
  int outer_width_ = 0, outer_height_ = 0;
  int icon_ = 0;
  bool minimize_box_ = true;
  bool taskbar_button_ = true;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> message_boxes_;
  std::vector<Message> delivered_;

  mutable std::mutex mutex_;  // guards queue_ and calls_ (PostMessage comes from any thread)
  std::deque<Message> queue_;
  std::vector<std::wstring> calls_;
};

}  // namespace platform::dialog
