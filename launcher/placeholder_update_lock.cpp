// Placeholder: the update lock is never obtained, so no update run starts.
#include "placeholder_steps.h"

int placeholder_make_lock_directory(const char*) { return 1; }
int placeholder_lock_file(const char*) { return -1; }
void placeholder_start_executable_updater(launcher_mw*) {}
