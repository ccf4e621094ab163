// Probe for the configuration directory: runs its arguments as steps, in order.
//   setup:BASE   velk_client_set_up_config_directory(BASE), prints "probe: setup=N"
//   setup_null   the same with a NULL base
//   get          prints "probe: get=PATH" or "probe: get=NULL"
//   cd           velk_client_cd_to_config_directory, prints "probe: cd=N cwd=PATH"
//   sh:COMMAND   runs COMMAND with the shell
// The library's reports go to standard output at log level 3, so every candidate shows.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk.h"
#include "velk_config_dir.h"

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  velk_log_level = 3;
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    if (strcmp(step, "setup_null") == 0) {
      printf("probe: setup=%d\n", velk_client_set_up_config_directory(nullptr));
    } else if (strncmp(step, "setup:", 6) == 0) {
      printf("probe: setup=%d\n", velk_client_set_up_config_directory(step + 6));
    } else if (strcmp(step, "get") == 0) {
      const char* path = velk_client_get_config_directory();
      printf("probe: get=%s\n", path != nullptr ? path : "NULL");
    } else if (strcmp(step, "cd") == 0) {
      int result = velk_client_cd_to_config_directory();
      char cwd[PATH_MAX];
      printf("probe: cd=%d cwd=%s\n", result, getcwd(cwd, sizeof(cwd)) ? cwd : "?");
    } else if (strncmp(step, "sh:", 3) == 0) {
      if (system(step + 3) != 0) printf("probe: command failed: %s\n", step + 3);
    } else {
      fprintf(stderr, "config_dir_probe: unknown step %s\n", step);
      return 2;
    }
  }
  return 0;
}
