// Placeholder: the configuration directory is HOME/.<base>, made with mode 0700.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "placeholder_steps.h"
#include "velk.h"

// A heap copy set by a successful set-up; it stays null while set-up has not succeeded.
static char* placeholder_config_directory = nullptr;

int placeholder_set_up_config_directory(const char* base) {
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') return 0;
  velk_fixed_string path;
  path.append(home);
  path.append("/.");
  path.append(base);
  // A path that fills the fixed string may have been cut short, so it is refused.
  if (path.length >= velk_fixed_string::capacity - 1) return 0;
  // An existing entry is accepted here, and stat then demands a directory. A plain file with that
  // name makes set-up return 0.
  if (mkdir(path.text, 0700) != 0 && errno != EEXIST) return 0;
  struct stat st;
  if (stat(path.text, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  placeholder_config_directory = hook_strdup(path.text);
  return 1;
}

const char* placeholder_get_config_directory() { return placeholder_config_directory; }
