// The record of a GoogleTest program's run, for the test's guard (support/run_test.sh): the
// process that starts the run notes "start PID PROGRAM" in $TEST_GUARD_DIR/gtest-runs, and
// the process that returns from it "end PID PROGRAM TESTS_RUN". The guard fails a run
// without its end (the process ended inside a test), an end in a process that did not start
// the run (a fork that returned into it) and a run of no test, whatever the exit code that
// the test got. A run of no test also fails here. A death test's child, which runs one test
// statement and ends, notes nothing.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class test_run_record {
public:
  test_run_record(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
      if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return;
    const char* slash = strrchr(argv[0], '/');
    program_ = slash ? slash + 1 : argv[0];
    active_ = true;
  }

  // Called by the process that is about to run the tests (after any start-up that may end
  // the program before its run, such as the toolkit's).
  void begin() {
    if (active_) note("start " + std::to_string(getpid()) + " " + program_);
  }

  // The program's exit code for GoogleTest's RESULT.
  int finish(int result) {
    if (!active_) return result;
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    const int ran = run.successful_test_count() + run.failed_test_count() + run.skipped_test_count();
    note("end " + std::to_string(getpid()) + " " + program_ + " " + std::to_string(ran));
    if (ran == 0) {
      fprintf(stderr, "%s ran no test\n", program_.c_str());
      return 1;
    }
    return result;
  }

private:
  void note(const std::string& line) {
    const char* dir = getenv("TEST_GUARD_DIR");
    if (dir == nullptr || *dir == '\0') return;
    const std::string path = std::string(dir) + "/gtest-runs";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const std::string text = line + "\n";
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      fprintf(stderr, "cannot note the test run in %s\n", path.c_str());
      abort();
    }
    close(fd);
  }

  bool active_ = false;
  std::string program_;
};
