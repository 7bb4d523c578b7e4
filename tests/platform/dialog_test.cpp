/*
 * Drives a small dialog through a RecordingBackend, with no real window. ProbeDialog's handlers
 * note what reaches them, and the tests feed in posts, clicks, keys and timer ticks through the
 * backend. DoModal comes back with kModalStillOpen instead of blocking, so it has to be called
 * first and events are injected afterwards.
 */
#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/dialog/recording_backend.h"

namespace pd = platform::dialog;

namespace {

constexpr unsigned kPrivate = pd::WM_USER + 7;
constexpr int kButton = 1015;

class ProbeDialog : public pd::Dialog {
 public:
  explicit ProbeDialog(pd::DialogBackend& backend) : Dialog(backend) {
    tmpl_.caption = L"probe";
    tmpl_.controls.push_back({kButton, pd::ControlKind::Button, L"b", 0, 0, 10, 10});
    // The handlers capture this, so the map serves only the object that built it. Two entries
    // share kPrivate on purpose, to show which one is picked.
    map_ = {
        {kPrivate, 0, [this](pd::WPARAM w, pd::LPARAM) { seen.push_back(int(w)); return 0; }},
        {kPrivate, 0, [this](pd::WPARAM, pd::LPARAM) { second_entry_used = true; return 0; }},
        {pd::WM_COMMAND, kButton, [this](pd::WPARAM, pd::LPARAM) { ++clicks; return 0; }},
    };
  }
  // The middle value must equal the second argument of KeyDown: 'C' with true is translated, 'C'
  // with false is not.
  void UseAccelerator() { LoadAccelerators({{'C', true, kButton}}); }
  bool PreTranslateMessage(pd::Message* message) override { return TranslateAccelerator(*message); }

  std::vector<int> seen;
  bool second_entry_used = false;
  int clicks = 0;

 protected:
  const pd::DialogTemplate& Template() const override { return tmpl_; }
  const pd::MessageMap& GetMessageMap() const override { return map_; }
  bool OnInitDialog() override {
    // Posted while the dialog is still initialising, this must wait in the queue and still be
    // delivered before DoModal returns.
    PostMessage(kPrivate, 1);
    return true;
  }

 private:
  pd::DialogTemplate tmpl_;
  pd::MessageMap map_;
};

TEST(DialogLayer, InitRunsOnceAndMessagesPostedThereArriveWhenTheLoopRuns) {
  pd::RecordingBackend backend;
  ProbeDialog dialog(backend);
  EXPECT_EQ(dialog.DoModal(), pd::kModalStillOpen);
  EXPECT_EQ(backend.init_count(), 1);
  EXPECT_EQ(dialog.seen, std::vector<int>{1});
  EXPECT_FALSE(dialog.second_entry_used);  // first matching entry of the map wins
  EXPECT_EQ(backend.caption(), L"probe");
}

TEST(DialogLayer, MessagesPostedFromOtherThreadsArriveInOrderOnTheCallingThread) {
  pd::RecordingBackend backend;
  ProbeDialog dialog(backend);
  dialog.DoModal();
  std::thread worker([&] {
    for (int i = 2; i < 200; ++i) dialog.PostMessage(kPrivate, i);
  });
  // Joining before RunQueued makes sure the 198 posts (2 to 199) are queued. With the 1 from
  // OnInitDialog that makes 199 entries, and seen[i] equals i + 1.
  worker.join();
  backend.RunQueued();
  ASSERT_EQ(dialog.seen.size(), 199u);
  for (int i = 0; i < 199; ++i) EXPECT_EQ(dialog.seen[i], i + 1);
}

TEST(DialogLayer, EnterEscapeAndCloseEndTheLoopByDefault) {
  struct Case {
    int key;
    bool close;
    int result;
  };
  for (Case c : {Case{pd::VK_RETURN, false, pd::IDOK}, Case{pd::VK_ESCAPE, false, pd::IDCANCEL},
                 Case{0, true, pd::IDCANCEL}}) {
    pd::RecordingBackend backend;
    ProbeDialog dialog(backend);
    dialog.DoModal();
    if (c.close) {
      backend.Close();
    } else {
      EXPECT_TRUE(backend.KeyDown(c.key, false));
    }
    EXPECT_TRUE(backend.ended());
    EXPECT_EQ(backend.end_result(), c.result);
  }
}

TEST(DialogLayer, CommandsAndAcceleratorsReachTheirEntry) {
  pd::RecordingBackend backend;
  ProbeDialog dialog(backend);
  dialog.DoModal();
  backend.Click(kButton);
  EXPECT_EQ(dialog.clicks, 1);
  EXPECT_FALSE(backend.KeyDown('C', true));  // no table loaded yet
  dialog.UseAccelerator();
  EXPECT_FALSE(backend.KeyDown('C', false));
  EXPECT_TRUE(backend.KeyDown('C', true));
  // One count comes from Click and one from the translated key, so both routes end in the same map
  // entry.
  EXPECT_EQ(dialog.clicks, 2);
  EXPECT_FALSE(backend.ended());
}

TEST(DialogLayer, TimersTickOnlyWhileRunning) {
  pd::RecordingBackend backend;
  ProbeDialog dialog(backend);
  dialog.DoModal();
  EXPECT_FALSE(backend.Tick(1));
  backend.SetTimer(1, 50);
  EXPECT_EQ(backend.timer_period(1), 50u);
  EXPECT_TRUE(backend.Tick(1));
  backend.KillTimer(1);
  EXPECT_FALSE(backend.Tick(1));
}

}  // namespace
