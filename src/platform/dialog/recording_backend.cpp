/*
 * Stands in for a real window: calls from the dialog become a log line plus a change to plain
 * fields, and the driving methods feed events back into the dialog. RunModal sets up the state
 * that the rest works on, so it comes first; open_ then gates delivery until EndModal clears it.
 * No clock or event loop runs here, so timers fire only through Tick, and messages move only when
 * RunQueued drains the queue. The log, the delivered messages and the message box requests
 * accumulate across runs.
 */
#include "platform/dialog/recording_backend.h"

#include <stdexcept>

#include "platform/dialog/dialog.h"

namespace platform::dialog {

namespace {

std::wstring num(long long value) { return std::to_wstring(value); }

}  // namespace

int RecordingBackend::RunModal(Dialog& dialog, const DialogTemplate& tmpl) {
  Record(L"RunModal");
  dialog_ = &dialog;
  // Set before InitDialog, so an EndModal called from there sticks: RunQueued then delivers
  // nothing and its result is returned at once.
  open_ = true;
  ended_ = false;
  end_result_ = kModalStillOpen;
  caption_ = tmpl.caption;
  minimize_box_ = tmpl.minimize_box;
  taskbar_button_ = tmpl.taskbar_button;
  controls_.clear();
  for (const ControlTemplate& c : tmpl.controls) {
    ControlState state;
    state.kind = c.kind;
    state.text = c.text;
    state.visible = c.visible;
    // With a repeated id the later template entry replaces the earlier one.
    controls_[c.id] = state;
  }
  ++init_count_;
  dialog.InitDialog();
  RunQueued();
  return ended_ ? end_result_ : kModalStillOpen;
}

void RecordingBackend::EndModal(int result) {
  Record(L"EndModal " + num(result));
  ended_ = true;
  // Stops RunQueued after the message in hand; messages still queued stay in queue_.
  open_ = false;
  end_result_ = result;
  timers_.clear();
}

void RecordingBackend::PostMessage(const Message& message) {
  // Logs under its own lock instead of through Record, which would lock the non-recursive mutex_ a
  // second time. One lock for both pushes also keeps log order and queue order the same when
  // several threads post.
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(L"PostMessage " + num(message.message) + L" " + num(message.wParam) + L" " +
                   num(message.lParam));
  queue_.push_back(message);
}

void RecordingBackend::SetTimer(unsigned id, unsigned period_ms) {
  Record(L"SetTimer " + num(id) + L" " + num(period_ms));
  timers_[id] = period_ms;
}

void RecordingBackend::KillTimer(unsigned id) {
  Record(L"KillTimer " + num(id));
  timers_.erase(id);
}

void RecordingBackend::SetIcon(int resource) {
  Record(L"SetIcon " + num(resource));
  icon_ = resource;
}

void RecordingBackend::SetOuterSize(int width, int height) {
  Record(L"SetOuterSize " + num(width) + L" " + num(height));
  outer_width_ = width;
  outer_height_ = height;
}

void RecordingBackend::SetCaption(const std::wstring& caption) {
  Record(L"SetCaption " + caption);
  caption_ = caption;
}

void RecordingBackend::SetMinimizeBox(bool on) {
  Record(L"SetMinimizeBox " + num(on));
  minimize_box_ = on;
}

bool RecordingBackend::ShowInTaskbar(bool show) {
  Record(L"ShowInTaskbar " + num(show));
  taskbar_button_ = show;
  return true;
}

void RecordingBackend::SetControlText(int id, const std::wstring& text) {
  // Logged before the lookup, so a call with an unknown id still appears in the log although
  // Control then throws.
  Record(L"SetControlText " + num(id) + L" " + text);
  Control(id).text = text;
}

void RecordingBackend::ShowControl(int id, bool show) {
  Record(L"ShowControl " + num(id) + L" " + num(show));
  Control(id).visible = show;
}

void RecordingBackend::SetProgressRange(int id, int low, int high) {
  Record(L"SetProgressRange " + num(id) + L" " + num(low) + L" " + num(high));
  ControlState& c = Control(id);
  c.range_low = low;
  c.range_high = high;
  c.marquee = false;
}

void RecordingBackend::SetProgressStep(int id, int step) {
  Record(L"SetProgressStep " + num(id) + L" " + num(step));
  Control(id).step = step;
}

void RecordingBackend::SetProgressPos(int id, int pos) {
  Record(L"SetProgressPos " + num(id) + L" " + num(pos));
  // Stored as given, without clamping to the range.
  Control(id).pos = pos;
}

void RecordingBackend::SetMarquee(int id, bool on, unsigned period_ms) {
  Record(L"SetMarquee " + num(id) + L" " + num(on) + L" " + num(period_ms));
  ControlState& c = Control(id);
  c.marquee = on;
  c.marquee_period_ms = on ? period_ms : 0;
}

void RecordingBackend::FillBackground(std::uint32_t colour) {
  // The colour is logged in decimal: 0xFFFFFF appears as 16777215.
  Record(L"FillBackground " + num(colour));
}

int RecordingBackend::MessageBox(const MessageBoxRequest& request) {
  Record(L"MessageBox " + request.caption + L" " + request.text);
  message_boxes_.push_back(request);
  // Answers are used up first in, first out.
  if (answers_.empty()) return IDNO;
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

int RecordingBackend::RunQueued() {
  int count = 0;
  while (open_) {
    Message message;
    {
      // The lock ends before Deliver, because a handler may call back into PostMessage or any
      // logging method, which take the same mutex. Example: with two messages queued, if the first
      // handler calls EndModal, the count is 1 and the second message stays queued.
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) break;
      message = queue_.front();
      queue_.pop_front();
    }
    delivered_.push_back(message);
    dialog_->Deliver(message);
    ++count;
  }
  return count;
}

bool RecordingBackend::Tick(unsigned id) {
  // A tick leaves the timer in timers_, so it can be repeated until KillTimer or EndModal removes
  // it.
  if (!open_ || timers_.count(id) == 0) return false;
  dialog_->DeliverTimer(id);
  return true;
}

void RecordingBackend::Close() {
  if (open_) dialog_->DeliverClose();
}

void RecordingBackend::Click(int id) {
  if (open_) dialog_->DeliverCommand(id);
}

bool RecordingBackend::KeyDown(int virtual_key, bool alt) {
  return open_ && dialog_->DeliverKeyDown(virtual_key, alt);
}

void RecordingBackend::QueueMessageBoxAnswer(int answer) { answers_.push_back(answer); }

const RecordingBackend::ControlState& RecordingBackend::control(int id) const {
  auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

unsigned RecordingBackend::timer_period(unsigned id) const {
  auto it = timers_.find(id);
  // A timer started with period 0 also gives 0; timer_running tells the two apart.
  return it == timers_.end() ? 0 : it->second;
}

std::size_t RecordingBackend::queued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

std::vector<std::wstring> RecordingBackend::calls() const {
  // Returns a copy, since another thread may append to the log once the lock is released.
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

// Must not be called while mutex_ is held.
void RecordingBackend::Record(std::wstring line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

RecordingBackend::ControlState& RecordingBackend::Control(int id) {
  auto it = controls_.find(id);
  if (it == controls_.end()) throw std::out_of_range("no control " + std::to_string(id));
  return it->second;
}

}  // namespace platform::dialog
