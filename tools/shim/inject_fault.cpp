// LD_PRELOAD shim for fault tests: chosen calls of the process fail (or kill it) without a
// tracer, so that a sanitizer build keeps its leak check on the error paths they reach.
//
//   INJECT_FAULT=FUNCTIONS:ACTION[:when=N[+]]
//     FUNCTIONS  names of the functions below, joined by ','; their calls count together
//     ACTION     error=ENAME  the call is not made and fails with that errno (EIO, or a number)
//                retval=N     the call is not made and returns N (for read, write, fsync...)
//                signal=KILL  the process is killed as the call starts
//                delay_enter=USEC  the call waits that long, then is made
//     when=N     only the N-th counted call; N+ every one from the N-th; default: every call
//   INJECT_FAULT_PATHS=GLOB[:GLOB...]
//     only calls on a path that one of the globs matches (fnmatch; '*' also matches '/') are
//     counted; a call on a descriptor or a stream is on the path /proc/self/fd/N names, a
//     rename on either of its paths. Unset or empty: every call.
//   INJECT_FAULT_MARK=PATH  (optional) created as a fault applies, before its action: a
//     test waits for it to know that the process is held in the delayed call.
//   INJECT_FAULT_RECORD=PATH  (optional) each time a fault applies, before its action (so
//     also before a kill), the line "PID FUNCTION PATH" is appended to that file: the
//     process, the function as named above and the path the call was on (a rename: the path
//     that matched, or its first one). A test tells from it that its fault fired.
//
// Functions: fd calls fsync, fdatasync, close, read, write; path calls open, openat, rename,
// renameat, renameat2; stdio calls fopen, fwrite, vfprintf, fflush, fclose. The C library's
// stdio reaches the kernel through its own internal calls, which no preload sees, so a
// program's writes through a stream are faulted at the stdio call: fwrite and vfprintf fail
// without writing (the stream's error flag set, as a failed flush sets it); a failing
// fflush or fclose does its work and then reports the failure (fclose never leaves the
// stream open). A malformed rule ends the process with code 125 at its first wrapped call.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <type_traits>

namespace {

enum function_bit : unsigned {
  f_fsync = 1u << 0,
  f_fdatasync = 1u << 1,
  f_close = 1u << 2,
  f_read = 1u << 3,
  f_write = 1u << 4,
  f_open = 1u << 5,
  f_openat = 1u << 6,
  f_rename = 1u << 7,
  f_renameat = 1u << 8,
  f_renameat2 = 1u << 9,
  f_fopen = 1u << 10,
  f_fwrite = 1u << 11,
  f_vfprintf = 1u << 12,
  f_fflush = 1u << 13,
  f_fclose = 1u << 14,
};

const struct {
  const char* name;
  unsigned bit;
} function_names[] = {
    {"fsync", f_fsync},         {"fdatasync", f_fdatasync}, {"close", f_close},
    {"read", f_read},           {"write", f_write},         {"open", f_open},
    {"openat", f_openat},       {"rename", f_rename},       {"renameat", f_renameat},
    {"renameat2", f_renameat2}, {"fopen", f_fopen},         {"fwrite", f_fwrite},
    {"vfprintf", f_vfprintf},   {"fflush", f_fflush},       {"fclose", f_fclose},
};

const struct {
  const char* name;
  int value;
} errno_names[] = {
    {"EIO", EIO},         {"ENOSPC", ENOSPC},   {"EINVAL", EINVAL}, {"EOPNOTSUPP", EOPNOTSUPP},
    {"ENOTSUP", ENOTSUP}, {"EXDEV", EXDEV},     {"ENOENT", ENOENT}, {"EACCES", EACCES},
    {"EPERM", EPERM},     {"EROFS", EROFS},     {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
    {"EBADF", EBADF},     {"EINTR", EINTR},     {"EAGAIN", EAGAIN}, {"EMFILE", EMFILE},
    {"EEXIST", EEXIST},   {"EBUSY", EBUSY},
};

enum action_kind { act_error, act_retval, act_kill, act_delay };

struct rule {
  bool bad = false;
  unsigned functions = 0;  // 0: the shim does nothing
  action_kind action = act_error;
  long value = 0;  // the errno, the return value or the delay in microseconds
  long when = 1;
  bool from_then_on = true;  // no "when": every call, as with when=1+
  char paths[4096] = "";  // the globs, ':' between them; empty: any path
  std::atomic<long> counted{0};
};

// The text up to stop (or the end) equals word.
bool token_is(const char* text, const char* stop, const char* word) {
  size_t length = static_cast<size_t>(stop - text);
  return strlen(word) == length && memcmp(text, word, length) == 0;
}

bool parse_number(const char* text, const char* stop, long* value) {
  if (text == stop) return false;
  char* end = nullptr;
  *value = strtol(text, &end, 10);
  return end == stop;
}

void parse(rule* r) {
  const char* text = getenv("INJECT_FAULT");
  if (text == nullptr || *text == '\0') return;
  const char* colon = strchr(text, ':');
  if (colon == nullptr) {
    r->bad = true;
    return;
  }
  unsigned functions = 0;
  for (const char* name = text; name < colon;) {
    const char* stop = name;
    while (stop < colon && *stop != ',') ++stop;
    unsigned bit = 0;
    for (const auto& f : function_names)
      if (token_is(name, stop, f.name)) bit = f.bit;
    if (bit == 0) {
      r->bad = true;
      return;
    }
    functions |= bit;
    name = stop < colon ? stop + 1 : stop;
  }
  bool have_action = false;
  for (const char* field = colon + 1; *field != '\0';) {
    const char* stop = strchr(field, ':');
    if (stop == nullptr) stop = field + strlen(field);
    const char* equals = static_cast<const char*>(memchr(field, '=', static_cast<size_t>(stop - field)));
    if (equals == nullptr) {
      r->bad = true;
      return;
    }
    const char* value = equals + 1;
    bool ok = false;
    if (token_is(field, equals, "error")) {
      r->action = act_error;
      for (const auto& e : errno_names)
        if (token_is(value, stop, e.name)) {
          r->value = e.value;
          ok = true;
        }
      if (!ok) ok = parse_number(value, stop, &r->value) && r->value > 0;
      have_action = ok;
    } else if (token_is(field, equals, "retval")) {
      r->action = act_retval;
      ok = have_action = parse_number(value, stop, &r->value);
    } else if (token_is(field, equals, "signal")) {
      r->action = act_kill;
      ok = have_action = token_is(value, stop, "KILL") || token_is(value, stop, "9");
    } else if (token_is(field, equals, "delay_enter")) {
      r->action = act_delay;
      ok = have_action = parse_number(value, stop, &r->value) && r->value >= 0;
    } else if (token_is(field, equals, "when")) {
      r->from_then_on = stop > value && stop[-1] == '+';
      ok = parse_number(value, r->from_then_on ? stop - 1 : stop, &r->when) && r->when > 0;
    }
    if (!ok) {
      r->bad = true;
      return;
    }
    field = *stop == ':' ? stop + 1 : stop;
  }
  if (!have_action) {
    r->bad = true;
    return;
  }
  const char* paths = getenv("INJECT_FAULT_PATHS");
  if (paths != nullptr) {
    if (strlen(paths) >= sizeof(r->paths)) {
      r->bad = true;
      return;
    }
    strcpy(r->paths, paths);
  }
  r->functions = functions;
}

// Read once, on the first wrapped call of the process.
rule& the_rule() {
  static rule r;
  static bool parsed = (parse(&r), true);
  (void)parsed;
  if (r.bad) {
    static const char message[] = "inject_fault: malformed INJECT_FAULT or INJECT_FAULT_PATHS\n";
    // Not through write, which this shim wraps.
    long ignored = syscall(SYS_write, 2, message, sizeof(message) - 1);
    (void)ignored;
    _exit(125);
  }
  return r;
}

bool armed_for(unsigned function) { return (the_rule().functions & function) != 0; }

bool path_matches(const rule& r, const char* path) {
  if (r.paths[0] == '\0') return true;
  if (path == nullptr) return false;
  char absolute[4096];
  if (path[0] != '/') {
    if (getcwd(absolute, sizeof(absolute)) == nullptr) return false;
    size_t length = strlen(absolute);
    if (length + 1 + strlen(path) >= sizeof(absolute)) return false;
    absolute[length] = '/';
    strcpy(absolute + length + 1, path);
    path = absolute;
  }
  char glob[sizeof(r.paths)];
  for (const char* start = r.paths;;) {
    const char* stop = strchr(start, ':');
    size_t length = stop != nullptr ? static_cast<size_t>(stop - start) : strlen(start);
    memcpy(glob, start, length);
    glob[length] = '\0';
    if (length > 0 && fnmatch(glob, path, 0) == 0) return true;
    if (stop == nullptr) return false;
    start = stop + 1;
  }
}

// The path that /proc/self/fd/FD names, in path (4096 bytes); false if there is none (a
// descriptor that is not open: errno stays as it was, for the call to report).
bool fd_path(int fd, char* path) {
  char link[64];
  snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  int saved_errno = errno;
  ssize_t length = readlink(link, path, 4095);
  errno = saved_errno;
  if (length <= 0) return false;
  path[length] = '\0';
  return true;
}

const char* function_name(unsigned function) {
  for (const auto& f : function_names)
    if (f.bit == function) return f.name;
  return "?";
}

// Appends "PID FUNCTION PATH" to the file INJECT_FAULT_RECORD names, if any. Through raw
// system calls, not the wrapped open, write and close; the caller's errno stays as it was.
void record_fired(unsigned function, const char* path) {
  const char* record = getenv("INJECT_FAULT_RECORD");
  if (record == nullptr || *record == '\0') return;
  int saved_errno = errno;
  char line[4096 + 64];
  int length = snprintf(line, sizeof(line), "%ld %s %s\n", static_cast<long>(getpid()),
                        function_name(function), path != nullptr ? path : "?");
  if (length >= static_cast<int>(sizeof(line))) {
    length = static_cast<int>(sizeof(line)) - 1;
    line[length - 1] = '\n';
  }
  long fd = syscall(SYS_openat, AT_FDCWD, record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) {
    long ignored = syscall(SYS_write, fd, line, length);
    (void)ignored;
    syscall(SYS_close, fd);
  }
  errno = saved_errno;
}

// The call counts and its number is the one chosen: the fault applies. It is recorded; a
// kill or a delay happens here; after a delay the call is made as usual (false).
bool counted_and_due(rule& r, unsigned function, const char* path) {
  long n = r.counted.fetch_add(1) + 1;
  if (!(n == r.when || (r.from_then_on && n > r.when))) return false;
  record_fired(function, path);
  const char* mark = getenv("INJECT_FAULT_MARK");
  if (mark != nullptr && *mark != '\0') {
    // Not through open or close, which this shim wraps.
    long fd = syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) syscall(SYS_close, fd);
  }
  if (r.action == act_kill) kill(getpid(), SIGKILL);
  if (r.action == act_delay) {
    struct timespec pause = {r.value / 1000000, (r.value % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    return false;
  }
  return true;
}

bool due_on_fd(unsigned function, int fd) {
  if (!armed_for(function)) return false;
  rule& r = the_rule();
  char path[4096];
  bool named = fd_path(fd, path);
  if (r.paths[0] != '\0' && !(named && path_matches(r, path))) return false;
  return counted_and_due(r, function, named ? path : nullptr);
}

bool due_on_paths(unsigned function, const char* a, const char* b = nullptr) {
  if (!armed_for(function)) return false;
  rule& r = the_rule();
  if (path_matches(r, a)) return counted_and_due(r, function, a);
  return b != nullptr && path_matches(r, b) && counted_and_due(r, function, b);
}

bool due_on_stream(unsigned function, FILE* stream) {
  if (!armed_for(function) || stream == nullptr) return false;
  int fd = fileno(stream);
  return fd >= 0 && due_on_fd(function, fd);
}

// The result of a call that the fault replaces: the chosen value, or -1 (or fail) with errno.
template <typename T>
T faulted(T fail) {
  const rule& r = the_rule();
  if constexpr (std::is_arithmetic<T>::value)
    if (r.action == act_retval) return static_cast<T>(r.value);
  errno = static_cast<int>(r.value);
  return fail;
}

// The next definition of a function (the sanitizer's interceptor or the C library's), found
// on its first use.
#define REAL(name) \
  static auto real_##name = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name))

}  // namespace

extern "C" {

int fsync(int fd) {
  REAL(fsync);
  return due_on_fd(f_fsync, fd) ? faulted(-1) : real_fsync(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  return due_on_fd(f_fdatasync, fd) ? faulted(-1) : real_fdatasync(fd);
}

int close(int fd) {
  REAL(close);
  if (!due_on_fd(f_close, fd)) return real_close(fd);
  // A close that fails still frees the descriptor on Linux.
  real_close(fd);
  return faulted(-1);
}

ssize_t read(int fd, void* buffer, size_t size) {
  REAL(read);
  return due_on_fd(f_read, fd) ? faulted<ssize_t>(-1) : real_read(fd, buffer, size);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  REAL(write);
  return due_on_fd(f_write, fd) ? faulted<ssize_t>(-1) : real_write(fd, buffer, size);
}

// open and openat take a mode only with O_CREAT or O_TMPFILE.
static mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int open(const char* path, int flags, ...) {
  REAL(open);
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return due_on_paths(f_open, path) ? faulted(-1) : real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  REAL(open64);
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return due_on_paths(f_open, path) ? faulted(-1) : real_open64(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  REAL(openat);
  va_list args;
  va_start(args, flags);
  mode_t mode = mode_argument(flags, args);
  va_end(args);
  return due_on_paths(f_openat, path) ? faulted(-1) : real_openat(folder, path, flags, mode);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  return due_on_paths(f_rename, from, to) ? faulted(-1) : real_rename(from, to);
}

int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  REAL(renameat);
  return due_on_paths(f_renameat, from, to) ? faulted(-1) : real_renameat(from_folder, from, to_folder, to);
}

int renameat2(int from_folder, const char* from, int to_folder, const char* to, unsigned flags) {
  REAL(renameat2);
  return due_on_paths(f_renameat2, from, to) ? faulted(-1)
                                              : real_renameat2(from_folder, from, to_folder, to, flags);
}

FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  return due_on_paths(f_fopen, path) ? faulted<FILE*>(nullptr) : real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  return due_on_paths(f_fopen, path) ? faulted<FILE*>(nullptr) : real_fopen64(path, mode);
}

// A write through a stream that fails sets the stream's error flag, as a failed flush does.
static void mark_stream_failed(FILE* stream) {
#ifdef _IO_ERR_SEEN
  stream->_flags |= _IO_ERR_SEEN;
#else
  (void)stream;
#endif
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  REAL(fwrite);
  if (!due_on_stream(f_fwrite, stream)) return real_fwrite(data, size, count, stream);
  mark_stream_failed(stream);
  return faulted<size_t>(0);
}

int vfprintf(FILE* stream, const char* format, va_list args) {
  REAL(vfprintf);
  if (!due_on_stream(f_vfprintf, stream)) return real_vfprintf(stream, format, args);
  mark_stream_failed(stream);
  return faulted(-1);
}

int fflush(FILE* stream) {
  REAL(fflush);
  bool due = due_on_stream(f_fflush, stream);
  int result = real_fflush(stream);
  if (!due) return result;
  mark_stream_failed(stream);
  return faulted(EOF);
}

int fclose(FILE* stream) {
  REAL(fclose);
  bool due = due_on_stream(f_fclose, stream);
  int result = real_fclose(stream);
  return due ? faulted(EOF) : result;
}

}  // extern "C"
