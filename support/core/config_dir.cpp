// The per-user configuration directory.
#include "velk_config_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "velk.h"
#include "velk_files.h"

char* velk_client_config_directory = nullptr;

namespace {

// The paths stored before the current one: a text handed out earlier stays valid for the
// life of the process, and reachable (it is kept, not lost).
struct earlier_path {
  earlier_path* next;
  char* text;
};
earlier_path* earlier_paths = nullptr;

void report(const char* text, int message_class) {
  hook_debug_print(text, message_class, VELK_CAT_CONFIG_DIR);
}

// Programs are later downloaded into this directory and run from it, and "/tmp/" is
// shared with other users: the directory (and a link leading to it) must belong to the
// effective user, and no one else may write in it.
bool is_private_directory(const char* path) {
  struct stat link_status, status;
  if (lstat(path, &link_status) != 0 || stat(path, &status) != 0) return false;
  uid_t user = geteuid();
  if (S_ISLNK(link_status.st_mode) && link_status.st_uid != user) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == user &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

int check_config_directory_candidate(const char* path) {
  int ok = velk_create_and_check_writeable_directory(path, 0700, nullptr);
  if (ok && !is_private_directory(path)) ok = 0;
  velk_fixed_string text;
  text.append("Checking config directory: ");
  text.append(path);
  if (!ok) text.append(" [FAIL]");
  report(text.text, VELK_MSG_PROGRESS);
  return ok;
}

int velk_client_set_up_config_directory(const char* base) {
  if (base == nullptr) return 0;
  if (velk_client_config_directory != nullptr) {
    report("Error in velk_client_set_up_config_directory(), attempt to change config directory "
           "path after initial configuration.",
           VELK_MSG_MISUSE);
    velk_fixed_string text;
    text.append("Old path '");
    text.append(velk_client_config_directory);
    text.append("', new base name '");
    text.append(base);
    text.append("'");
    report(text.text, VELK_MSG_PROGRESS);
  }
  const char* home = getenv("HOME");
  if (home == nullptr) {
    report("Error in velk_client_set_up_config_directory(), unable to fetch home directory - "
           "please set HOME environment variable and restart.",
           VELK_MSG_MISUSE);
    return 0;
  }
  const char* const candidates[4][2] = {{home, "/."}, {"", "."}, {"", "/tmp/"}, {"", ""}};
  velk_fixed_string path;
  bool found = false;
  for (const auto& prefix : candidates) {
    path.clear();
    path.append(prefix[0]);
    path.append(prefix[1]);
    path.append(base);
    if (check_config_directory_candidate(path.text)) {
      found = true;
      break;
    }
  }
  char* copy = found ? hook_strdup(path.text) : nullptr;
  if (copy == nullptr) {
    report("velk_client_set_up_config_directory() - Giving up.  Cannot create config directory.",
           VELK_MSG_GIVING_UP);
    return 0;
  }
  // A path stored before stays allocated: texts handed out earlier remain valid.
  if (velk_client_config_directory != nullptr) {
    auto* kept = static_cast<earlier_path*>(malloc(sizeof(earlier_path)));
    if (kept != nullptr) {
      *kept = {earlier_paths, velk_client_config_directory};
      earlier_paths = kept;
    }
  }
  velk_client_config_directory = copy;
  velk_fixed_string text;
  text.append("velk_client_set_up_config_directory() - got final config directory '");
  text.append(copy);
  text.append("'");
  report(text.text, VELK_MSG_PROGRESS);
  return 1;
}

const char* velk_client_get_config_directory() { return velk_client_config_directory; }

int velk_client_cd_to_config_directory() {
  if (velk_client_config_directory == nullptr) return 0;
  if (chdir(velk_client_config_directory) == 0) return 1;
  switch (errno) {
    case EACCES:
      report("Error in velk_client_cd_to_config_directory(), failed due to access permissions.",
             VELK_MSG_MISUSE);
      break;
    case ENOTDIR:
      report("Error in velk_client_cd_to_config_directory(), target path is not a directory.",
             VELK_MSG_MISUSE);
      break;
    case ENOENT:
      report("Error in velk_client_cd_to_config_directory(), target path does not exist.",
             VELK_MSG_MISUSE);
      break;
    default:
      break;
  }
  return 0;
}
