// Placeholder: the update run fetches nothing yet and returns at once, so the launcher
// boots from the local manifest and the images already on disk.
#include "updater_thread.h"

int run_executable_updater(launcher_mw*, const char*, const char*, const char*, const char*,
                           const char*, const char*) {
  return 0;
}
