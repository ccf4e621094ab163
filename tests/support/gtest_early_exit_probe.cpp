// A GoogleTest program for the check of gtest_program.sh: its second test ends the process
// with the code in EARLY_EXIT_CODE, when that is set, as a stray exit() in the code under
// test would; its third test fails when FAIL_THIRD is set.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(early_exit_probe, first) { SUCCEED(); }

TEST(early_exit_probe, second) {
  const char* code = getenv("EARLY_EXIT_CODE");
  if (code != nullptr) exit(atoi(code));
}

TEST(early_exit_probe, third) {
  if (getenv("FAIL_THIRD") != nullptr) ADD_FAILURE() << "failed on purpose";
}
