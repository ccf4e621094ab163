// Probe for the file helpers, for tests that need another process or another user.
//   files_probe mkdir PATH        velk_recursive_mkdir with mode 0700
//   files_probe check PATH        velk_create_and_check_writeable_directory with mode 0700
//   files_probe lock PATH [hold]  velk_lock_file; with "hold", keeps the lock until standard
//                                 input ends, then velk_unlock_file
//   files_probe replace PATH COUNT TEXT
//                                 replaces PATH with COUNT lines of TEXT through a
//                                 velk_replacement_file; prints "result=N" and, on
//                                 failure, "error=TEXT" (strerror of the failing call)
// Prints one line per step, "result=N failed=TEXT" or "fd=N" and "unlock=N".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk_files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: files_probe mkdir|check|lock|replace PATH [hold|COUNT TEXT]\n");
    return 2;
  }
  const char* command = argv[1];
  const char* path = argv[2];
  if (strcmp(command, "mkdir") == 0 || strcmp(command, "check") == 0) {
    velk_fixed_string failed;
    int result = command[0] == 'm' ? velk_recursive_mkdir(path, 0700, &failed)
                                   : velk_create_and_check_writeable_directory(path, 0700, &failed);
    printf("result=%d failed=%s\n", result, failed.text);
    return 0;
  }
  if (strcmp(command, "lock") == 0) {
    int fd = velk_lock_file(path);
    printf("fd=%d\n", fd);
    fflush(stdout);
    if (argc > 3 && strcmp(argv[3], "hold") == 0 && fd >= 0) {
      char buffer[64];
      while (read(0, buffer, sizeof(buffer)) > 0) {
      }
      printf("unlock=%d\n", velk_unlock_file(fd));
    }
    return 0;
  }
  if (strcmp(command, "replace") == 0 && argc > 4) {
    velk_replacement_file file;
    int result = file.open(path);
    for (long i = 0, n = strtol(argv[3], nullptr, 10); result && i < n; ++i)
      result = file.print("%s\n", argv[4]);
    if (result) result = file.commit();
    int error = errno;
    printf("result=%d\n", result);
    if (!result) printf("error=%s\n", strerror(error));
    return 0;
  }
  fprintf(stderr, "files_probe: unknown command %s\n", command);
  return 2;
}
