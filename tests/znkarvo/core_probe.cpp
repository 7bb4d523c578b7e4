// Test program: runs the launcher core's start-up (and, on request, the dialog's handling of an
// installed update) in a process of its own, then writes what happened as JSON.
//
//   KARVO_PROBE_DIR    installation folder
//   KARVO_PROBE_OUT    where to write the record (written whole through a rename):
//                      {"init":B,"can_run":B,"launch_state":N,"update_type":N,"xml_url":S,
//                       "update_content":S,"is_gray_update":N,"calls":[S],"exit":N,"log":S}
//   KARVO_PROBE_MODE   "start" (Init and CanRun), "complete" (the dialog receives
//                      WM_UPDATE_COMPLETE; a close ends the process with code 0 after writing)
//                      or "run" (Init, CanRun, Run, and the dialog when Run is true; the record
//                      adds "run":B, "dialog_state":N, "dialog_type":N (-1: not told),
//                      "no_update_event":B; a running update is stopped before the record)
//   KARVO_PROBE_COPY_OUT  where a probe running as __update__.exe writes instead, when set
//   KARVO_PROBE_HOLD   when set, the program then waits until its stdin reaches end of file (in
//                      "run" mode before a running update is stopped, and the record is written
//                      after the wait)
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <boost/make_shared.hpp>
#include <json/json.h>

#include "platform/dialog/recording_backend.h"
#include "support/test_logger.h"
#include "tq_common/other/path_helper.h"
#include "tq_common/other/server_config.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/znkarvo_core.h"
#include "znkarvo/znkarvo_dlg.h"

namespace {

Json::Value g_record(Json::objectValue);
test_support::TestLogger* g_log = nullptr;
platform::dialog::RecordingBackend* g_backend = nullptr;

std::string env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

void write_record(int exit_code) {
  using tq_common::other_helper::wide_to_utf8;
  g_record["exit"] = exit_code;
  if (g_log) g_record["log"] = g_log->Text();
  if (g_backend) {
    Json::Value calls(Json::arrayValue);
    for (const std::wstring& call : g_backend->calls()) calls.append(wide_to_utf8(call));
    g_record["calls"] = calls;
  }
  std::string path = env("KARVO_PROBE_OUT");
  if (!env("KARVO_PROBE_COPY_OUT").empty() &&
      tq_common::other_helper::get_exe_name() == L"__update__.exe") {
    path = env("KARVO_PROBE_COPY_OUT");
  }
  std::string temporary = path + ".tmp";
  if (FILE* file = fopen(temporary.c_str(), "we")) {
    std::string text = Json::FastWriter().write(g_record);
    fwrite(text.data(), 1, text.size(), file);
    if (fclose(file) == 0) rename(temporary.c_str(), path.c_str());
  }
}

void record_and_exit(int code) {
  g_record["closed"] = true;
  write_record(code);
  _exit(code);
}

void hold() {
  if (env("KARVO_PROBE_HOLD").empty()) return;
  char byte;
  for (;;) {
    ssize_t got = read(0, &byte, 1);
    if (got == 0 || (got < 0 && errno != EINTR)) break;
  }
}

}  // namespace

int main() {
  tq_common::other_helper::init_text_locale();
  test_support::TestLogger logger(L"probe");
  g_log = &logger;
  platform::dialog::RecordingBackend backend;
  g_backend = &backend;
  ZNKarvoDlg dialog(backend);
  dialog.set_exit_process(&record_and_exit);
  g_core_wrapper = boost::make_shared<CoreWrapper>(
      &dialog, tq_common::other_helper::utf8_to_wide(env("KARVO_PROBE_DIR")));
  CoreWrapper& core = *g_core_wrapper;

  if (env("KARVO_PROBE_MODE") == "complete") {
    dialog.SetLaunchState(kLaunchNormal, kUpdateQueryFailed);  // keeps the template state
    dialog.DoModal();
    dialog.PostMessage(WM_UPDATE_COMPLETE);
    backend.RunQueued();
  } else if (env("KARVO_PROBE_MODE") == "run") {
    // As the application does before the core starts: the test environment of client.ini.
    ServerConfig::Instance()->LoadFromDir("0", core.install_dir());
    dialog.launch_state = -1;
    dialog.update_type = -1;
    const bool init = core.Init();
    g_record["init"] = init;
    if (init) g_record["can_run"] = core.CanRun();
    if (init && g_record["can_run"].asBool()) {
      const bool run = core.Run();
      g_record["run"] = run;
      g_record["dialog_state"] = dialog.launch_state;
      g_record["dialog_type"] = dialog.update_type;
      g_record["no_update_event"] = dialog.no_update_event;
      g_record["launch_state"] = core.launch_state;
      g_record["update_type"] = core.update_type;
      if (run) dialog.DoModal();
      hold();
      core.StopUpdateWorker();
    }
  } else {
    const bool init = core.Init();
    g_record["init"] = init;
    if (init) g_record["can_run"] = core.CanRun();
  }
  g_record["launch_state"] = core.launch_state;
  g_record["update_type"] = core.update_type;
  g_record["xml_url"] = core.xml_url;
  g_record["update_content"] = core.update_content;
  g_record["is_gray_update"] = core.is_gray_update;
  write_record(0);
  if (env("KARVO_PROBE_MODE") != "run") hold();
  return 0;
}
