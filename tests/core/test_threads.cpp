// Threads, sleep, the thread blocker and the global lock file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "scoped_log.h"
#include "velk.h"
#include "velk_threads.h"

namespace {

struct run_record {
  std::atomic<int> runs{0};
  std::atomic<void*> seen{nullptr};
  std::atomic<int> done{0};
};

int count_run(void* argument) {
  run_record* record = static_cast<run_record*>(argument);
  record->seen = argument;
  ++record->runs;
  record->done = 1;
  return 7;
}

// Waits for the flag to take the value; a minute at most, a guard against a hang only.
bool wait_until(const std::atomic<int>& flag, int value) {
  for (int i = 0; i < 12000 && flag.load() != value; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return flag.load() == value;
}

TEST(threads, created_thread_runs_its_function_once_with_its_argument) {
  run_record record;
  ASSERT_EQ(velk_thread_create("test", count_run, &record), 1);
  ASSERT_TRUE(wait_until(record.done, 1));
  // Give a second (wrong) run a chance to show up. The start record's release shows
  // under the sanitizer build run with ASAN_OPTIONS=detect_leaks=1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(record.runs.load(), 1);
  EXPECT_EQ(record.seen.load(), &record);
}

// Thread creation fails when the user may run no more processes: a child that has become
// an unprivileged user with a process limit of 0 (root is exempt from the limit).
TEST(threads, failed_create_is_reported_and_gives_0) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  scoped_log log;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    run_record record;
    struct rlimit none = {0, 0};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &none) != 0) _exit(2);
    hook_debug_print_mask(~VELK_MSG_RESOURCE);
    int result = velk_thread_create("test", count_run, &record);
    _exit(result == 0 && record.runs == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(log.text(), "Error in velk_thread_create(), thread create failed?\n");
}

// The sleep lasts at least as long as asked; how much longer depends on the machine, so
// only the lower bound is checked.
TEST(threads, sleep_ms) {
  struct {
    int ms;
    double at_least;
  } cases[] = {{0, 0.0}, {1500, 1.5}, {20, 0.02}};
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(velk_sleep_ms(c.ms), 0);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, c.at_least) << c.ms;
  }
  EXPECT_LT(velk_sleep_ms(-5), 0);
}

TEST(threads, blocker_counts_unblocks) {
  velk_thread_blocker blocker;
  blocker.unblock();
  blocker.unblock();
  blocker.block();
  blocker.block();  // both pass without waiting
  EXPECT_EQ(blocker.counter, 0);

  std::atomic<int> passed{0};
  std::thread waiter([&] {
    blocker.block();
    passed = 1;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(passed.load(), 0) << "a third block must wait";
  blocker.unblock();
  waiter.join();
  EXPECT_EQ(passed.load(), 1);
  EXPECT_EQ(blocker.counter, 0);
}

TEST(threads, blocker_destroyed_with_unconsumed_unblock_reports) {
  scoped_log log;
  hook_debug_print_mask(~VELK_MSG_ERROR);
  {
    velk_thread_blocker blocker;
    blocker.unblock();
    blocker.unblock();
    blocker.block();
  }
  hook_debug_print_mask(0);
  EXPECT_EQ(log.text(), "Error in ~velk_thread_blocker(), unblock counter was nonzero on destruct?\n");
  {
    velk_thread_blocker quiet;
  }
  EXPECT_EQ(log.text(), "Error in ~velk_thread_blocker(), unblock counter was nonzero on destruct?\n");
}

// The global lock against a second process that holds a real lockf lock on the file.
TEST(threads, global_lock) {
  char dir[] = "/tmp/global_lock_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/lock.tmp";

  EXPECT_EQ(velk_global_unlock(), 0) << "nothing held yet";

  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  std::string holder = "import fcntl,os,sys\n"
                       "f=os.open(sys.argv[1],os.O_RDWR|os.O_CREAT,0o600)\n"
                       "fcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB)\n"
                       "os.write(int(sys.argv[2]),b'x')\n"
                       "os.read(int(sys.argv[3]),1)\n";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    std::string w = std::to_string(ready[1]), r = std::to_string(release[0]);
    execl(PYTHON3, PYTHON3, "-c", holder.c_str(), path.c_str(), w.c_str(), r.c_str(),
           (char*)nullptr);
    _exit(127);
  }
  close(ready[1]);
  close(release[0]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  EXPECT_EQ(velk_global_lock(path.c_str()), 0);
  EXPECT_EQ(velk_global_lock_held, 0);

  close(release[1]);  // the holder ends and its lock goes with it
  int status;
  waitpid(pid, &status, 0);
  close(ready[0]);

  EXPECT_EQ(velk_global_lock(path.c_str()), 1);
  EXPECT_EQ(velk_global_lock_held, 1);
  EXPECT_GE(velk_global_lock_fd, 0);
  EXPECT_EQ(velk_global_unlock(), 1);
  EXPECT_EQ(velk_global_lock_held, 0);
  EXPECT_EQ(velk_global_unlock(), 0);
  std::string rm = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(rm.c_str()), 0);
}

}  // namespace
