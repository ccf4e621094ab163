// main for tests that need the toolkit: starts it without an event loop, turns every
// toolkit assertion into a test failure, names a debug log file before the first message,
// and notes the run for the test's guard (test_run_record.h).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <string>

#include "test_exit_code.h"
#include "test_run_record.h"
#include "velk_log.h"

class wx_test_app : public wxApp {
public:
  bool OnInit() override { return true; }
};
wxIMPLEMENT_APP_NO_MAIN(wx_test_app);

static void fail_on_assertion(const wxString& file, int line, const wxString& func,
                              const wxString& cond, const wxString& msg) {
  ADD_FAILURE_AT(file.utf8_str(), line) << "toolkit assertion in " << func.utf8_str() << ": "
                                         << cond.utf8_str() << " " << msg.utf8_str();
}

int main(int argc, char** argv) {
  test_run_record record(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const char* log = getenv("VELK_TEST_LOG");
  std::string path = log ? log : "/dev/null";
  velk_client_set_debug_logfile_name(path.c_str());
  wxSetAssertHandler(fail_on_assertion);
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "cannot start the toolkit (no display?)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  record.begin();
  int result = record.finish(RUN_ALL_TESTS());
  wxEntryCleanup();
  return test_exit_code(result);
}
