// Helpers for the core tests: temporary folders, child processes and the debug log.
#ifndef CORE_TEST_SUPPORT_H
#define CORE_TEST_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "spawn_with_pipes.h"
#include "velk.h"
#include "velk_log.h"

namespace core_test {

// A fresh folder under /tmp, removed with everything in it at the end.
struct temp_dir {
  std::string path;
  temp_dir() {
    char pattern[] = "/tmp/velk_test.XXXXXX";
    char* made = mkdtemp(pattern);
    if (made == nullptr) abort();
    path = made;
    chmod(path.c_str(), 0755);  // other users may need to walk into it
  }
  ~temp_dir() {
    std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
    if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
};

inline std::string read_file(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
  fclose(file);
  return text;
}

inline void write_file(const std::string& path, const std::string& text) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
}

inline std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  std::string command = "ls -A '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[4096];
  while (fgets(line, sizeof(line), pipe) != nullptr) {
    std::string name(line);
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  pclose(pipe);
  return names;
}

// A child process with pipes to its standard input and from its standard output.
struct child_process {
  pid_t pid = -1;
  int to_child = -1;
  FILE* from_child = nullptr;

  explicit child_process(const std::vector<std::string>& argv) {
    int out = -1;
    pid = spawn_with_pipes(argv, false, &to_child, &out);
    if (pid < 0) abort();
    from_child = fdopen(out, "r");
  }
  // The next line of output without its line feed; empty at the end.
  std::string read_line() {
    char line[4096];
    if (fgets(line, sizeof(line), from_child) == nullptr) return std::string();
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void close_input() {
    if (to_child >= 0) close(to_child);
    to_child = -1;
  }
  // Ends its input and waits; the exit status as waitpid gives it.
  int wait() {
    close_input();
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~child_process() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      wait();
    }
    if (from_child != nullptr) fclose(from_child);
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;
};

struct command_result {
  int exit_code;  // -1 when it did not exit normally
  std::string output;
};

// Runs a command through the shell and collects its standard output.
inline command_result run_command(const std::string& command) {
  command_result result{-1, std::string()};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

inline std::string tool(const std::string& name) { return std::string(TOOLS_DIR) + "/" + name; }

// Runs a scenario of containers_probe with its address space limited to about 150 MB.
inline command_result run_probe_with_little_memory(const std::string& scenario) {
  return run_command("ulimit -v 150000; exec " + tool("containers_probe") + " " + scenario);
}

// The text of the first output line that starts with prefix, or "" when there is none.
inline std::string output_line(const command_result& r, const std::string& prefix) {
  size_t at = 0;
  if (r.output.compare(0, prefix.size(), prefix) != 0) {
    at = r.output.find("\n" + prefix);
    if (at == std::string::npos) return std::string();
    ++at;
  }
  return r.output.substr(at, r.output.find('\n', at) - at);
}

// Address space limits make no allocation fail under AddressSanitizer, and keep
// ThreadSanitizer from starting at all: both reserve their shadow memory up front. The tests
// that run a probe under such a limit exist only where MEMORY_LIMITS_APPLY (the plain build
// runs them; a sanitizer build leaves them out rather than reporting them as skipped).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MEMORY_LIMITS_APPLY 0
#else
#define MEMORY_LIMITS_APPLY 1
#endif

// Prefix that runs a command as the unprivileged user nobody.
inline std::string as_nobody() { return "setpriv --reuid=65534 --regid=65534 --clear-groups "; }

// The debug log of this test program goes to a file; capture() returns what was
// written since the last call.
class log_capture {
public:
  log_capture() {
    static std::string path;
    if (path.empty()) {
      char pattern[] = "/tmp/velk_test_log.XXXXXX";
      int fd = mkstemp(pattern);
      if (fd < 0) abort();
      close(fd);
      path = pattern;
      velk_client_set_debug_logfile_name(path.c_str());
      atexit([] { unlink(path.c_str()); });
    }
    path_ = path;
    offset_ = read_file(path_).size();
  }
  std::string capture() {
    std::string text = read_file(path_);
    std::string added = text.substr(offset_);
    offset_ = text.size();
    return added;
  }

private:
  std::string path_;
  size_t offset_;
};

}  // namespace core_test

#endif
