// LD_PRELOAD shim for race tests: the process is held just before it renames something onto
// a path ending in $HOLD_BEFORE_RENAME (the first such rename only). It then creates the
// file $HOLD_BEFORE_RENAME_MARK and waits until that file is gone again (the test removes
// it), then makes the rename.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "rename_shim.h"

extern "C" int rename(const char* from, const char* to) {
  static std::atomic<int> held(0);
  const char* suffix = getenv("HOLD_BEFORE_RENAME");
  const char* mark = getenv("HOLD_BEFORE_RENAME_MARK");
  if (suffix != nullptr && mark != nullptr && to != nullptr && ends_with(to, suffix) &&
      held.exchange(1) == 0) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      struct timespec pause = {0, 10 * 1000000L};
      while (access(mark, F_OK) == 0) nanosleep(&pause, nullptr);
    }
  }
  return real_rename(from, to);
}
