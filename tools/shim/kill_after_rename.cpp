// LD_PRELOAD shim for crash tests: the process is killed (SIGKILL) right after a rename
// returns, before the program sees its result. It applies to renames onto a path ending in
// $KILL_AFTER_RENAME that succeed; the $KILL_AFTER_RENAME_WHEN-th of them (default 1) is
// the last call of the process.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "rename_shim.h"

extern "C" int rename(const char* from, const char* to) {
  static std::atomic<int> matched(0);
  int result = real_rename(from, to);
  const char* suffix = getenv("KILL_AFTER_RENAME");
  if (result == 0 && suffix != nullptr && to != nullptr && ends_with(to, suffix)) {
    const char* when = getenv("KILL_AFTER_RENAME_WHEN");
    if (++matched == (when != nullptr ? atoi(when) : 1)) kill(getpid(), SIGKILL);
  }
  return result;
}
