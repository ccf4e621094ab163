// The debug log file and the signal-safe sink behind velk_debug_printf.
#ifndef VELK_LOG_H
#define VELK_LOG_H

#include <atomic>

#include "velk.h"

// Writes each message with one write(2) on a raw descriptor: no stdio, no heap.
// The counters are atomics because the GUI thread and the updater thread both write.
class velk_signal_safe_logfile {
public:
  std::atomic<int> fd;
  std::atomic<int> recursion_depth;
  std::atomic<int> write_failure_reported;

  constexpr velk_signal_safe_logfile() : fd(-1), recursion_depth(0), write_failure_reported(0) {}
  ~velk_signal_safe_logfile();
  velk_signal_safe_logfile(const velk_signal_safe_logfile&) = delete;
  velk_signal_safe_logfile& operator=(const velk_signal_safe_logfile&) = delete;

  int open_file(const char* path);
  // Opens with O_NOFOLLOW: for paths in shared directories, where a planted link must fail.
  int open_file_nofollow(const char* path);
  int open_stdout();
  void close();
  int write(const char* text);
  int write_int(int value);

private:
  int open_with_flags(const char* path, int extra_flags);
};

// Decimal text without stdio; buffer needs 12 bytes.
void signal_safe_int_to_text(char* buffer, int value);
int signal_safe_append_digits(char* buffer, int position, int value);

extern velk_signal_safe_logfile velk_debug_logfile;

void velk_client_set_debug_logfile_name(const char* path);
void velk_client_set_autoopen_debug_logfile_name(const char* name);
void velk_client_try_open_debug_logfile();
void velk_client_autoopen_debug_logfile();
void open_autoopen_debug_logfile(const char* name);
void velk_client_debug_logfile_close();
int velk_client_debug_logfile_is_open();
const char* velk_client_get_autoopen_debug_logfile_name();
const char* velk_client_get_debug_logfile_name();
velk_signal_safe_logfile* velk_client_get_debug_logfile();
int velk_client_debug_logfile_open_failed();

#endif
