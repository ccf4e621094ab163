// The updater thread's start and end under the update lock, and the hand-over of download
// progress from another thread to the window through its pending-event queue.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <wx/app.h>

#include "launcher_globals.h"
#include "scoped_log.h"
#include "launcher_window.h"
#include "updater_thread.h"
#include "velk_files.h"

namespace {

std::string label(const wxStaticText& line) { return std::string(line.GetLabel().utf8_str()); }

// How a separate process fares when it tries to take the lock on path right now: "taken",
// "refused", or how else it ended (a crash, a fork that failed), which then fails the
// comparison.
std::string other_process_locks(const char* path) {
  pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) _exit(velk_lock_file(path) >= 0 ? 0 : 1);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return "not collected";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "taken";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return "refused";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with code " + std::to_string(WEXITSTATUS(status));
}

class updater_thread_test : public ::testing::Test {
protected:
  void SetUp() override {
    frame = new launcher_frame("Quorvane Launcher", wxDefaultPosition, wxSize(480, 300));
    // No event loop runs here: the window's own timer never ticks.
    frame->mw.timer.Stop();
  }
  void TearDown() override { frame->Destroy(); }
  launcher_frame* frame = nullptr;
};

TEST_F(updater_thread_test, progress_reaches_the_status_line_through_the_event_queue) {
  std::thread updater([&] {
    frame->mw.post_download_progress(10.0);
    frame->mw.post_download_progress(42.5);
  });
  updater.join();
  EXPECT_DOUBLE_EQ(frame->mw.bar->get_value(), 42.5);
  EXPECT_NE(label(frame->mw.line3), "Downloading - 42.5%") << "nothing is drawn on the updater thread";
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(label(frame->mw.line3), "Downloading - 42.5%");
}

// The run's progress goes only to a window that is still there: once the toolkit has
// deleted the frame (closed from outside), a hand-over from the updater thread does nothing
// (under ASan, touching the deleted window would be reported).
TEST_F(updater_thread_test, progress_after_the_window_is_deleted_touches_nothing) {
  launcher_mw* mw = &frame->mw;
  std::thread before([&] { post_progress_to_window(mw, 25.0); });
  before.join();
  EXPECT_DOUBLE_EQ(mw->bar->get_value(), 25.0);

  delete frame;
  std::thread after([&] {
    post_progress_to_window(mw, 75.0);
    post_progress_to_window(nullptr, 75.0);
  });
  after.join();
  frame = new launcher_frame("Quorvane Launcher", wxDefaultPosition, wxSize(480, 300));
  frame->mw.timer.Stop();
  wxTheApp->ProcessPendingEvents();
  EXPECT_DOUBLE_EQ(frame->mw.bar->get_value(), 0.0);
  EXPECT_NE(label(frame->mw.line3), "Downloading - 75.0%");

  // The window built after it is attached in its turn.
  std::thread newer([&] { post_progress_to_window(&frame->mw, 60.0); });
  newer.join();
  EXPECT_DOUBLE_EQ(frame->mw.bar->get_value(), 60.0);
}

TEST_F(updater_thread_test, run_releases_the_lock_and_sets_finished) {
  char dir[] = "/tmp/updater_thread_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  updater_lock_path.clear();
  updater_lock_path.append(dir);
  updater_lock_path.append("/lock.tmp");

  updater_lock_fd = velk_lock_file(updater_lock_path.text);
  ASSERT_GE(updater_lock_fd, 0);
  int held_fd = updater_lock_fd;
  EXPECT_EQ(other_process_locks(updater_lock_path.text), "refused");

  updater_thread_finished = 1;
  start_executable_updater(&frame->mw);
  EXPECT_EQ(updater_thread_started, 1);
  EXPECT_EQ(label(frame->mw.line3), "Checking for updates...");
  for (int i = 0; i < 6000 && !updater_thread_finished; ++i)  // a minute: a hang guard only
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(updater_thread_finished.load(), 1);
  EXPECT_EQ(other_process_locks(updater_lock_path.text), "taken");
  EXPECT_EQ(updater_lock_fd.load(), held_fd) << "the descriptor keeps its value";
  std::filesystem::remove_all(dir);
}

// A thread that cannot be created ends the launcher with code 1 after its line. Thread
// creation fails for an unprivileged user allowed no more processes (root is exempt).
TEST_F(updater_thread_test, thread_that_cannot_start_ends_the_process_with_1) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  scoped_log log(1);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
#if defined(__SANITIZE_ADDRESS__)
    // The leak check at exit needs a thread of its own, which this child will not be
    // allowed: it runs now, and not again at the exit.
    __lsan_do_leak_check();
#endif
    struct rlimit none = {0, 0};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) _exit(2);
    start_executable_updater(&frame->mw);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(log.text().find("Launcher failed to spawn download thread, aborting.\n"),
            std::string::npos)
      << log.text();
}

}  // namespace
