// main for the test programs without a window: GoogleTest's own, with the exit code of
// test_exit_code.h, so that CTest sees a skipped test as skipped, and the run noted for the
// test's guard (test_run_record.h).
#include <gtest/gtest.h>

#include "test_exit_code.h"
#include "test_run_record.h"

int main(int argc, char** argv) {
  test_run_record record(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  record.begin();
  return test_exit_code(record.finish(RUN_ALL_TESTS()));
}
