// The exit code of a test program: GoogleTest's result, except that a run in which some
// test was skipped and none failed ends with 77, which CTest counts as skipped
// (SKIP_RETURN_CODE in tests/CMakeLists.txt) rather than as passed.
#pragma once
#include <gtest/gtest.h>

inline int test_exit_code(int result) {
  if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return result;
}
