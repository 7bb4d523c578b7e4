// karvolauncher.exe: the launcher's entry point.
#include "platform/version_record.h"
#include "tq_common/other/text_helper.h"
#include "znkarvo/znkarvo_application.h"

KARVO_VERSION_RECORD(4, 7, 0, 5);

int main(int argc, char** argv) {
  tq_common::other_helper::init_text_locale();
  ZNKarvo application(argc, argv);
  // The result is false on every path; only exit_code() tells a missing display from other
  // endings.
  application.InitInstance();
  return application.exit_code();
}
