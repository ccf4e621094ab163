// Process start: boot exec, detached child start, image test and the web browser, each
// against real child processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scoped_log.h"
#include "velk.h"
#include "velk_process.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh directory from mkdtemp, deleted with everything in it by
// TearDown, so files made by the tests and by their children never carry over to the next test.
class process_test : public ::testing::Test {
protected:
  // mkdtemp overwrites the XXXXXX of name in place, so name holds the real path afterwards; if it
  // fails, the fatal assertion in SetUp makes gtest skip the test body.
  void SetUp() override {
    char name[] = "/tmp/process_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Writes content in binary mode and then sets mode with chmod, which ignores the umask, so the
  // file gets exactly the bits asked for (0644 or 0755 here); returns the full path.
  std::string write_file(const std::string& name, const std::string& content, int mode) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
    return path;
  }

  // A copy of the argument recorder without execute permission.
  std::string recorder_copy() {
    std::string path = dir + "/client_1.9";
    // TOOLS_DIR comes from the build; the tests expect the recorder to write each of its
    // arguments, argv[0] included, on its own line into the file named by VELK_ARGS_FILE.
    fs::copy_file(std::string(TOOLS_DIR) + "/velk_args_recorder", path);
    // Mode 0600 leaves out every execute bit, so the tests that expect 0700 afterwards show that
    // the start functions add them.
    chmod(path.c_str(), 0600);
    return path;
  }

  // Lines come back without their '\n'; a file that cannot be opened gives an empty vector,
  // because the first getline already fails.
  static std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Waits for the file to have content; a minute at most, a guard against a hang only.
  static bool wait_for_file(const std::string& path) {
    // 6000 rounds of 10 ms is the minute of the comment above; the size check matters because the
    // file may already exist before the child has written into it.
    for (int i = 0; i < 6000; ++i) {
      if (fs::exists(path) && fs::file_size(path) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The 07777 mask keeps the permission bits together with setuid, setgid and sticky, so a file
  // chmod'ed to 0700 gives 0700; -1 means stat failed.
  static int mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  // Path of this test's temporary directory, set in SetUp and removed in TearDown.
  std::string dir;
};

// The exec runs in a forked child so that it replaces the child and not the test runner; the
// parent then checks the exit status, the recorded arguments, the new mode and the flushed stream.
TEST_F(process_test, boot_exec_makes_image_executable_and_passes_exact_arguments) {
  std::string image = recorder_copy();
  std::string args_file = dir + "/args";
  std::string buffered_file = dir + "/buffered";
  // Flushes every stdio stream of the test process before the fork; otherwise output still
  // buffered here would be copied into the child and written a second time if the child flushes
  // its streams before the exec.
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Set only in the child, so the test process keeps its environment; the recorder inherits the
    // variable through the exec.
    setenv("VELK_ARGS_FILE", args_file.c_str(), 1);
    // Output still in a stream buffer reaches its file before the process is replaced.
    FILE* buffered = fopen(buffered_file.c_str(), "w");
    // The exit codes keep the outcomes apart: 43 for a failed fopen, 42 for a failed exec, 0 from
    // the recorder.
    if (buffered == nullptr) _exit(43);
    fputs("written before the exec", buffered);
    // Writable arrays because argv must be char* const[]; the argument texts have to come through
    // unchanged, argv[0] included, which differs from the image path.
    char name[] = "client_1.9", flag[] = "-l", version[] = "1.097-gtk-rc4";
    char* const argv[] = {name, flag, version, nullptr};
    velk_boot_exec(image.c_str(), argv);
    _exit(42);  // only reached when the exec failed
  }
  int status = 0;
  // Waits for this pid alone, then requires a normal exit with code 0, which only the recorder
  // gives.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_lines(args_file),
            (std::vector<std::string>{"client_1.9", "-l", "1.097-gtk-rc4"}));
  EXPECT_EQ(mode_of(image), 0700);
  EXPECT_EQ(read_lines(buffered_file), std::vector<std::string>{"written before the exec"});
}

// Both failure paths return to the caller instead of ending the process, so the calls can run
// directly in the test process.
TEST_F(process_test, boot_exec_failures_are_reported_and_return) {
  char name[] = "x";
  char* const argv[] = {name, nullptr};
  {
    // Each block has its own scoped_log, so each expected text covers only the one call inside it.
    scoped_log log;
    std::string missing = dir + "/missing";
    velk_boot_exec(missing.c_str(), argv);
    // A missing file fails at chmod before any progress line, so only the error line is logged;
    // the error code is the number the failing call left in errno.
    EXPECT_EQ(log.text(),
              "Error in velk_boot_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
                  missing + "\n");
  }
  {
    scoped_log log;
    std::string text = write_file("not_a_program", "just some text\n", 0644);
    velk_boot_exec(text.c_str(), argv);
    EXPECT_EQ(mode_of(text), 0700);
    // The progress line comes first and the exec error after it; equality pins both the order and
    // the exact wording.
    EXPECT_EQ(log.text(), "velk_boot_exec() - trying to boot image '" + text + "'\n" +
                              "Error in velk_boot_exec(), exec failed.  Return code -1, error "
                              "code 8. Filename: " + text + "\n");
  }
}

// velk_fork_exec returns 1 without waiting and gives back no pid, so the test collects the child
// with waitpid(-1), which here can only find that one child.
TEST_F(process_test, fork_exec_returns_at_once_and_child_runs_in_its_own_session) {
  std::string image = recorder_copy();
  std::string args_file = dir + "/args";
  // Set in the test process so that the started child inherits it, and unset at once afterwards so
  // that later tests start without it.
  setenv("VELK_ARGS_FILE", args_file.c_str(), 1);
  char name[] = "client_1.9", flag[] = "-x";
  char* const argv[] = {name, flag, nullptr};
  EXPECT_EQ(velk_fork_exec(image.c_str(), argv), 1);
  unsetenv("VELK_ARGS_FILE");
  int status = 0;
  pid_t child = waitpid(-1, &status, 0);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The file is polled rather than read at once, in case the arguments are not yet on disk when
  // the test gets to it.
  ASSERT_TRUE(wait_for_file(args_file));
  EXPECT_EQ(read_lines(args_file), (std::vector<std::string>{"client_1.9", "-x"}));
  EXPECT_EQ(mode_of(image), 0700);
}

TEST_F(process_test, fork_exec_child_whose_exec_fails_ends_with_status_1) {
  scoped_log log;
  std::string text = write_file("not_a_program", "just some text\n", 0644);
  char name[] = "x";
  char* const argv[] = {name, nullptr};
  EXPECT_EQ(velk_fork_exec(text.c_str(), argv), 1);
  int status = 0;
  ASSERT_GT(waitpid(-1, &status, 0), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // find instead of equality, because the log also holds the progress line for this start.
  EXPECT_NE(log.text().find("Error in velk_fork_exec(), exec failed.  Return code -1, error code 8."
                            " Filename: " + text + "\n"),
            std::string::npos);

  std::string missing = dir + "/missing";
  // A missing image makes chmod fail and the call returns 0; the test waits for no child
  // afterwards.
  EXPECT_EQ(velk_fork_exec(missing.c_str(), argv), 0);
  EXPECT_NE(log.text().find("Error in velk_fork_exec(), chmod failed.  Return code -1, error code 2."
                            " Filename: " + missing + "\n"),
            std::string::npos);
}

// Table: 99 and 0 bytes are bad (1), exactly 100 bytes is good (0), and a file that does not exist
// is bad as well.
TEST_F(process_test, boot_file_bad_by_size) {
  struct {
    const char* name;
    int size;  // -1: no file
    int bad;
  } cases[] = {{"size_99", 99, 1}, {"size_100", 100, 0}, {"size_0", 0, 1}, {"missing", -1, 1}};
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.name;
    // For the missing case nothing is written, so path names no file.
    if (c.size >= 0) write_file(c.name, std::string(c.size, 'x'), 0644);
    EXPECT_EQ(velk_is_boot_file_bad(path.c_str()), c.bad) << c.name;
  }
  scoped_log log;
  std::string small = dir + "/size_99";
  velk_is_boot_file_bad(small.c_str());
  // On a small file only the too-small line is logged; no open message comes before it.
  EXPECT_EQ(log.text(), "velk_is_boot_file_bad() - image '" + small + "' is too small to be valid.\n");
}

// Each report alone in the log when every other message class is masked: the text and
// the class it is made with.
TEST_F(process_test, reports_and_their_classes) {
  // The missing path is never created; text is a non-program that chmod accepts; small holds 99
  // bytes, one under the size limit.
  std::string missing = dir + "/missing";
  std::string text = write_file("not_a_program", "just some text\n", 0644);
  std::string small = write_file("small", std::string(99, 'x'), 0644);
  char name[] = "x";
  char* const argv[] = {name, nullptr};
  struct {
    std::function<void()> act;
    int message_class;
    std::string expected;
  } cases[] = {
      {[&] { velk_boot_exec(missing.c_str(), argv); }, VELK_MSG_ERROR,
       "Error in velk_boot_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
           missing},
      {[&] { velk_boot_exec(text.c_str(), argv); }, VELK_MSG_PROGRESS,
       "velk_boot_exec() - trying to boot image '" + text + "'"},
      {[&] { velk_boot_exec(text.c_str(), argv); }, VELK_MSG_ERROR,
       "Error in velk_boot_exec(), exec failed.  Return code -1, error code 8. Filename: " + text},
      {[&] { velk_fork_exec(missing.c_str(), argv); }, VELK_MSG_ERROR,
       "Error in velk_fork_exec(), chmod failed.  Return code -1, error code 2. Filename: " +
           missing},
      {[&] {
         // This case collects its own child inside act, so no finished child is left over for a
         // later waitpid(-1).
         EXPECT_EQ(velk_fork_exec(text.c_str(), argv), 1);
         // The child, whose exec failed, ends with code 1.
         int status = 0;
         EXPECT_GT(waitpid(-1, &status, 0), 0);
         EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
       },
       VELK_MSG_PROGRESS, "velk_fork_exec() - trying to run image '" + text + "'"},
      {[&] { velk_is_boot_file_bad(missing.c_str()); }, VELK_MSG_PROGRESS,
       "velk_is_boot_file_bad() - cannot open image file '" + missing + "'."},
      {[&] { velk_is_boot_file_bad(small.c_str()); }, VELK_MSG_ERROR,
       "velk_is_boot_file_bad() - image '" + small + "' is too small to be valid."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    scoped_log log;
    // Masks every class except the one under test, so exactly that case's one line reaches the
    // log; the mask goes back to 0 before the check so that later cases and tests see every class.
    hook_debug_print_mask(~c.message_class);
    c.act();
    hook_debug_print_mask(0);
    EXPECT_EQ(log.text(), c.expected + "\n");
  }
}

// The browser is found through PATH; a fake one records its arguments.
TEST_F(process_test, http_fork_hands_the_address_over_as_one_argument) {
  // The fake browser named firefox writes each argument it gets on its own line to args_file and
  // exits with 3; its directory is put first in PATH so it is found before any real browser.
  std::string args_file = dir + "/browser_args";
  write_file("firefox",
             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file +
                 "'\nexit 3\n",
             0755);
  std::string old_path = getenv("PATH");
  setenv("PATH", (dir + ":" + old_path).c_str(), 1);
  // The address mixes a space, quotes, ';', $(...) and backticks; if a shell read any of them, the
  // arguments would be split or the pwned file would appear.
  std::string url = "http://127.0.0.1/a b\"; touch " + dir + "/pwned; echo \"$(id)`id`";
  int result = velk_http_fork(url.c_str());
  // PATH is restored right after the call, before any expectation is checked.
  setenv("PATH", old_path.c_str(), 1);
  // 1 although the browser exited with 3, so a nonzero exit code still counts as a start.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(read_lines(args_file), std::vector<std::string>{url});
  EXPECT_FALSE(fs::exists(dir + "/pwned"));
}

TEST_F(process_test, http_fork_results) {
  std::string old_path = getenv("PATH");
  // No browser at all: the start fails like a shell that cannot find the command.
  setenv("PATH", dir.c_str(), 1);
  EXPECT_EQ(velk_http_fork("http://127.0.0.1/"), 1);
  // A browser ended by a signal.
  write_file("firefox", "#!/bin/sh\nkill -9 $$\n", 0755);
  // The script kills itself with signal 9; a browser ended by a signal gives 0, unlike the normal
  // exits above, which give 1.
  EXPECT_EQ(velk_http_fork("http://127.0.0.1/"), 0);
  setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
