// The debug log: one global sink that opens itself on the first message.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <mutex>

#include "velk_log.h"

// The single sink that the functions below open, write and close.
velk_signal_safe_logfile velk_debug_logfile;

// Read by both threads when they print; written only while opening or naming the log.
static std::atomic<int> debug_logfile_open_failed(0);
// The explicit file path, and a bare name placed under "/tmp/" when no path is set. Both are
// copies made by hook_strdup and freed through hook_free_string.
static char* debug_logfile_path = nullptr;
static char* debug_logfile_autoopen_name = nullptr;
// Set while the path was built from the auto-open name, i.e. lies in the shared "/tmp/".
static bool debug_logfile_path_in_tmp = false;
// Held only around opening on first use, so two threads never open the file twice.
static std::mutex debug_logfile_open_mutex;

// Longer formatted messages are cut by vsnprintf to 10239 characters.
static const int debug_message_buffer_size = 10240;

velk_signal_safe_logfile::~velk_signal_safe_logfile() { close(); }

// Any open descriptor is closed first. Writes append, a new file gets mode 0644 (less the umask),
// and on failure fd becomes -1.
int velk_signal_safe_logfile::open_with_flags(const char* path, int extra_flags) {
  close();
  int d = ::open(path, O_WRONLY | O_CREAT | O_APPEND | extra_flags, 0644);
  fd = d < 0 ? -1 : d;
  return d >= 0 ? 1 : 0;
}

int velk_signal_safe_logfile::open_file(const char* path) { return open_with_flags(path, 0); }

int velk_signal_safe_logfile::open_file_nofollow(const char* path) {
  return open_with_flags(path, O_NOFOLLOW);
}

// Standard output is duplicated, so closing the log later leaves descriptor 1 open.
int velk_signal_safe_logfile::open_stdout() {
  close();
  int d = dup(1);
  fd = d < 0 ? -1 : d;
  return d >= 0 ? 1 : 0;
}

void velk_signal_safe_logfile::close() {
  // exchange hands the descriptor to only one caller, so it is closed at most once even when two
  // threads close together.
  int d = fd.exchange(-1);
  if (d >= 0) ::close(d);
}

int velk_signal_safe_logfile::write(const char* text) {
  // Errors are reported through hook_debug_print, which may come back into write. The 25th nested
  // call reports once, and deeper calls return 0 without writing.
  int depth = ++recursion_depth;
  if (depth == 25) {
    hook_debug_print("Error in velk_signal_safe_logfile::write(), recursion limiter triggered.",
                     VELK_MSG_ERROR, VELK_CAT_LOG_SINK);
  }
  if (depth > 25) {
    --recursion_depth;
    return 0;
  }
  if (text == nullptr) text = "(null)";
  size_t len = 0;
  while (text[len] != '\0') ++len;
  int result;
  // A single write call; a partial write still counts as success.
  if (::write(fd, text, len) >= 0) {
    write_failure_reported = 0;
    result = 1;
  } else {
    result = 0;
    // Only the first failure in a row is reported; the next successful write allows a new report.
    if (write_failure_reported.exchange(1) == 0) {
      hook_debug_print("Error in velk_signal_safe_logfile::write(), write failed.", VELK_MSG_ERROR,
                       VELK_CAT_LOG_SINK);
    }
  }
  --recursion_depth;
  return result;
}

int signal_safe_append_digits(char* buffer, int position, int value) {
  // Recursion emits the higher digits first. value / 10 keeps the sign and each digit is negated,
  // so negative values, INT_MIN included, need no negation of the whole value. Each call writes a
  // terminator after its digit and returns the next position; for example, -305 becomes "-305".
  if (value / 10 != 0) position = signal_safe_append_digits(buffer, position, value / 10);
  int digit = value % 10;
  if (digit < 0) digit = -digit;
  buffer[position] = static_cast<char>('0' + digit);
  buffer[position + 1] = '\0';
  return position + 1;
}

void signal_safe_int_to_text(char* buffer, int value) {
  int position = 0;
  if (value < 0) buffer[position++] = '-';
  signal_safe_append_digits(buffer, position, value);
}

int velk_signal_safe_logfile::write_int(int value) {
  // 64 bytes is far more than the sign, ten digits and terminator of any int.
  char buffer[64];
  signal_safe_int_to_text(buffer, value);
  return write(buffer);
}

// ---------------------------------------------------------------------------

static int log_is_open() { return velk_debug_logfile.fd >= 0; }

// Forgets both names and the "/tmp/" flag; used before a rename and after a close.
static void release_names() {
  hook_free_string(&debug_logfile_path);
  debug_logfile_path_in_tmp = false;
  hook_free_string(&debug_logfile_autoopen_name);
}

void velk_client_set_debug_logfile_name(const char* path) {
  if (log_is_open()) {
    hook_debug_print("Error in velk_client_set_debug_logfile_name(), logfile already open.",
                     VELK_MSG_MISUSE, VELK_CAT_DEBUG_LOGFILE);
    return;
  }
  // Also drops the auto-open name and clears the failure flag, so the next message tries the new
  // path.
  release_names();
  debug_logfile_open_failed = 0;
  debug_logfile_path = hook_strdup(path);
}

void velk_client_set_autoopen_debug_logfile_name(const char* name) {
  if (log_is_open()) {
    hook_debug_print("Error in velk_client_set_autoopen_debug_logfile_name(), logfile already open.",
                     VELK_MSG_MISUSE, VELK_CAT_DEBUG_LOGFILE);
    return;
  }
  release_names();
  debug_logfile_open_failed = 0;
  debug_logfile_autoopen_name = hook_strdup(name);
}

// Opens the named path; with 'shared_directory' set a symbolic link at the path fails the open.
static void try_open(bool shared_directory) {
  if (log_is_open()) {
    hook_debug_print("Error in velk_client_try_open_debug_logfile(), logfile already open.",
                     VELK_MSG_MISUSE, VELK_CAT_DEBUG_LOGFILE);
    return;
  }
  // An explicit path is opened; without one the log goes to standard output.
  if (debug_logfile_path != nullptr) {
    int ok = shared_directory ? velk_debug_logfile.open_file_nofollow(debug_logfile_path)
                              : velk_debug_logfile.open_file(debug_logfile_path);
    velk_fixed_string report;
    if (ok) {
      debug_logfile_open_failed = 0;
      report.append("velk_client_try_open_debug_logfile() opened logfile '");
    } else {
      // The failure latches: velk_debug_printf then drops messages until a name is set again or
      // the log is closed.
      debug_logfile_open_failed = 1;
      report.append("velk_client_try_open_debug_logfile() failed to open logfile '");
    }
    report.append(debug_logfile_path);
    report.append("'");
    hook_debug_print(report.text, VELK_MSG_PROGRESS, VELK_CAT_DEBUG_LOGFILE);
  } else if (velk_debug_logfile.open_stdout()) {
    debug_logfile_open_failed = 0;
    hook_debug_print("velk_client_try_open_debug_logfile() - using STDOUT.", VELK_MSG_PROGRESS,
                     VELK_CAT_DEBUG_LOGFILE);
  } else {
    debug_logfile_open_failed = 1;
    hook_debug_print("velk_client_try_open_debug_logfile() - unable to use STDOUT for log data.",
                     VELK_MSG_PROGRESS, VELK_CAT_DEBUG_LOGFILE);
  }
}

// A path under "/tmp/" keeps its link check also when the open is retried by hand.
void velk_client_try_open_debug_logfile() { try_open(debug_logfile_path_in_tmp); }

void open_autoopen_debug_logfile(const char* name) {
  // An earlier path is replaced by "/tmp/" plus the name; for example, "launcher.log" becomes
  // "/tmp/launcher.log", opened without following a link. Without a name the path stays NULL and
  // try_open uses standard output.
  hook_free_string(&debug_logfile_path);
  debug_logfile_path_in_tmp = false;
  if (name != nullptr) {
    velk_fixed_string path;
    path.append("/tmp/");
    path.append(name);
    debug_logfile_path = hook_strdup(path.text);
    // The flag is set only when the copy succeeded.
    debug_logfile_path_in_tmp = debug_logfile_path != nullptr;
  }
  try_open(true);
}

void velk_client_autoopen_debug_logfile() {
  // Checked twice: the first test skips the mutex when nothing is to be done, and the second,
  // under the lock, keeps a thread that waited from opening again.
  if (log_is_open() || debug_logfile_open_failed) return;
  std::lock_guard<std::mutex> guard(debug_logfile_open_mutex);
  if (log_is_open() || debug_logfile_open_failed) return;
  // An explicit path takes precedence over the auto-open name.
  if (debug_logfile_path != nullptr) {
    velk_client_try_open_debug_logfile();
  } else {
    open_autoopen_debug_logfile(debug_logfile_autoopen_name);
  }
}

void velk_client_debug_logfile_close() {
  if (!log_is_open()) {
    hook_debug_print("Error in velk_client_debug_logfile_close(), no logfile open.", VELK_MSG_MISUSE,
                     VELK_CAT_DEBUG_LOGFILE);
    return;
  }
  // The names go too, so a later message falls back to standard output unless a new name is set.
  velk_debug_logfile.close();
  release_names();
  debug_logfile_open_failed = 0;
}

int velk_client_debug_logfile_is_open() { return log_is_open(); }

const char* velk_client_get_autoopen_debug_logfile_name() { return debug_logfile_autoopen_name; }

const char* velk_client_get_debug_logfile_name() {
  // Asking for the name opens the log first, so the path returned is the one in use.
  velk_client_autoopen_debug_logfile();
  return debug_logfile_path;
}

velk_signal_safe_logfile* velk_client_get_debug_logfile() {
  // Asking for the file opens it first, so a caller gets it ready to write unless the open failed.
  velk_client_autoopen_debug_logfile();
  return &velk_debug_logfile;
}

int velk_client_debug_logfile_open_failed() {
  // The auto-open is tried first, so the answer covers an open that had not yet been attempted.
  velk_client_autoopen_debug_logfile();
  return debug_logfile_open_failed;
}

void velk_debug_printf(const char* format, ...) {
  // The first message opens the log; after a failed open, messages are dropped without any report.
  if (!log_is_open()) {
    if (debug_logfile_open_failed) return;
    velk_client_autoopen_debug_logfile();
    if (debug_logfile_open_failed || !log_is_open()) return;
  }
  char buffer[debug_message_buffer_size];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  velk_debug_logfile.write(buffer);
}
