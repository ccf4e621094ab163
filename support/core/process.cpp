// Process start: boot exec, detached child start, image test and the web browser.
#include "velk_process.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "velk.h"

// In an AddressSanitizer build the leak check runs at exit; a boot exec never gets there.
#if defined(__SANITIZE_ADDRESS__)
#define VELK_LEAK_CHECK_BEFORE_EXEC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_LEAK_CHECK_BEFORE_EXEC 1
#endif
#endif
#ifdef VELK_LEAK_CHECK_BEFORE_EXEC
#include <sanitizer/lsan_interface.h>

#include <cstdlib>
#endif

// "<what>  Return code <r>, error code <e>. Filename: <path>", class 2, category 1.
static void report_failed_call(const char* what, int result, int error, const char* path) {
  char numbers[1024];
  snprintf(numbers, sizeof(numbers), "%s  Return code %d, error code %d.", what, result, error);
  velk_fixed_string message;
  message.append(numbers);
  message.append(" Filename: ");
  message.append(path);
  hook_debug_print(message.text, VELK_MSG_ERROR, VELK_CAT_UTILITIES);
}

// before + path + after, category 1.
static void report_path(const char* before, const char* path, const char* after,
                        int message_class) {
  velk_fixed_string message;
  message.append(before);
  message.append(path);
  message.append(after);
  hook_debug_print(message.text, message_class, VELK_CAT_UTILITIES);
}

void velk_boot_exec(const char* path, char* const argv[]) {
  int result = chmod(path, 0700);
  if (result != 0) {
    report_failed_call("Error in velk_boot_exec(), chmod failed.", result, errno, path);
    return;
  }
  report_path("velk_boot_exec() - trying to boot image '", path, "'", VELK_MSG_PROGRESS);
  fflush(nullptr);
#ifdef VELK_LEAK_CHECK_BEFORE_EXEC
  // The exec replaces the process, whose leak check at exit then never runs: check now
  // (with the process's leak check options), and fail the way the sanitizer fails a report.
  // The check can be repeated, so a failed exec leaves the later checks in place.
  if (__lsan_do_recoverable_leak_check() != 0) abort();
#endif
  result = execv(path, argv);
  report_failed_call("Error in velk_boot_exec(), exec failed.", result, errno, path);
  fflush(nullptr);
}

int velk_fork_exec(const char* path, char* const argv[]) {
  int result = chmod(path, 0700);
  if (result != 0) {
    report_failed_call("Error in velk_fork_exec(), chmod failed.", result, errno, path);
    return 0;
  }
  report_path("velk_fork_exec() - trying to run image '", path, "'", VELK_MSG_PROGRESS);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    report_failed_call("Error in velk_fork_exec(), fork failed.", static_cast<int>(pid), errno, path);
    fflush(nullptr);
    return 0;
  }
  if (pid > 0) return 1;
  setsid();
  result = execv(path, argv);
  report_failed_call("Error in velk_fork_exec(), exec failed.", result, errno, path);
  fflush(nullptr);
  // The parent's exit handlers and static objects are not the child's to run.
  _exit(1);
}

int velk_is_boot_file_bad(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) {
    report_path("velk_is_boot_file_bad() - cannot open image file '", path, "'.",
                VELK_MSG_PROGRESS);
    return 1;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  fclose(f);
  if (size >= 100) return 0;
  report_path("velk_is_boot_file_bad() - image '", path, "' is too small to be valid.",
              VELK_MSG_ERROR);
  return 1;
}

static void report_http_fork_errno(int error) {
  char text[100];
  snprintf(text, sizeof(text), "velk_http_fork() failed with errno %d.", error);
  hook_debug_print(text, VELK_MSG_ERROR, VELK_CAT_UTILITIES);
}

int velk_http_fork(const char* url) {
  char program[] = "firefox";
  char* address = const_cast<char*>(url != nullptr ? url : "");
  char* const argv[] = {program, address, nullptr};
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    report_http_fork_errno(errno);
    return 0;
  }
  if (pid == 0) {
    execvp(program, argv);
    // Not installed or not runnable: end like a shell that could not find the command.
    _exit(127);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    if (errno == ECHILD) return 1;
    report_http_fork_errno(errno);
    return 0;
  }
  return WIFEXITED(status) ? 1 : 0;
}
