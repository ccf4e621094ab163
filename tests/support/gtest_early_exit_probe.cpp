// A GoogleTest program for the checks of the test guard (gtest_program.sh, run_test.sh): its
// second test ends the process with the code in EARLY_EXIT_CODE, when that is set, as a
// stray exit() in the code under test would, or, with FORK_INTO_RUN set, forks and lets the
// child return into the run while the parent replaces itself with a program that ends at
// once, as a fork that returned on the wrong side would ("child_late": the child goes on
// half a second later; "parent_late": the parent ends half a second later); its third test
// fails when FAIL_THIRD is set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

TEST(early_exit_probe, first) { SUCCEED(); }

TEST(early_exit_probe, second) {
  const char* code = getenv("EARLY_EXIT_CODE");
  if (code != nullptr) exit(atoi(code));
  const char* fork_into = getenv("FORK_INTO_RUN");
  if (fork_into != nullptr) {
    if (fork() == 0) {
      if (strcmp(fork_into, "child_late") == 0) usleep(500000);
      return;
    }
    if (strcmp(fork_into, "parent_late") == 0) usleep(500000);
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    _exit(127);
  }
}

TEST(early_exit_probe, third) {
  if (getenv("FAIL_THIRD") != nullptr) ADD_FAILURE() << "failed on purpose";
}
