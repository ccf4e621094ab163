// main for the test programs without a window: GoogleTest's own, with the exit code of
// test_exit_code.h, so that CTest sees a skipped test as skipped.
#include <gtest/gtest.h>

#include "test_exit_code.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return test_exit_code(RUN_ALL_TESTS());
}
