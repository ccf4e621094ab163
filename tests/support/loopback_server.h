// Starts and stops helper servers (python scripts, python's http.server, nginx) on
// 127.0.0.1 for the tests of the downloader and the remote list fetch.
//
// A server is ready when it says so: the python servers bind port 0 themselves and print
// the port they got, nginx writes its pid file once it listens. The only time limit is
// hang_guard_ms, a guard against a server that hangs, never a deadline for a slow start.
#ifndef LOOPBACK_SERVER_H
#define LOOPBACK_SERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spawn_with_pipes.h"

namespace loopback {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// How long a server may take to report that it is ready before the test gives up on it.
constexpr int hang_guard_ms = 60000;

inline long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Seconds since start, for lower bounds on the library's time limits. The library counts
// whole milliseconds of a monotonic clock, so a limit can end up to a millisecond before
// the same span measured finer; the result includes that millisecond.
inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() + 0.001;
}

// A port that was free a moment ago: another process may take it at any time, so only a
// port that must stay closed (a refused connect) should come from here.
inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A socket listening on 127.0.0.1 with the given backlog, on a port that the system picks
// (stored in *port); -1 on failure.
inline int listen_on_loopback(int backlog, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || listen(fd, backlog) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// A temporary directory, removed with its contents at the end.
struct temp_dir {
  std::string path;
  temp_dir() {
    char name[] = "/tmp/velk_dl_XXXXXX";
    path = mkdtemp(name);
  }
  ~temp_dir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// One child process; its stdin is a pipe (closed on stop), its stdout can be read.
struct child {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;

  bool start(const std::vector<std::string>& argv, bool quiet_stderr = true) {
    pid = spawn_with_pipes(argv, quiet_stderr, &in_fd, &out_fd);
    return pid > 0;
  }

  // The next line of the child's output without its line feed; what was read when the
  // output ends or nothing more comes within guard_ms.
  std::string read_line(int guard_ms = hang_guard_ms) {
    std::string line;
    long long deadline = now_ms() + guard_ms;
    for (;;) {
      long long left = deadline - now_ms();
      pollfd p{out_fd, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char c;
      if (read(out_fd, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  // True once the child has ended (it is then reaped and its pipes closed).
  bool exited() {
    int status;
    if (pid > 0 && waitpid(pid, &status, WNOHANG) != pid) return false;
    pid = -1;
    stop();
    return true;
  }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status;
      waitpid(pid, &status, 0);
      pid = -1;
    }
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    in_fd = out_fd = -1;
  }
  ~child() { stop(); }
};

// Starts a server that binds port 0 itself and prints the port it got on its first output
// line; that line is its readiness. The port, or 0 when the server failed or hung.
inline int start_reporting_server(child& c, const std::vector<std::string>& argv) {
  if (!c.start(argv)) return 0;
  std::string line = c.read_line();
  int port = atoi(line.c_str());
  if (port <= 0 || port > 65535) {
    c.stop();
    return 0;
  }
  return port;
}

// python's http.server serving dir on a loopback port; 0 on failure.
inline int start_python_http_server(child& c, const std::string& dir) {
  return start_reporting_server(c, {PYTHON3, std::string(SOURCE_DIR) + "/tools/net/http_dir_server.py", dir});
}

// nginx (master only, foreground) serving dir on a loopback port; 0 on failure. nginx cannot
// bind port 0, so it gets a port that was free a moment ago; it writes its pid file only
// once it listens, and when another process took the port first it ends and the next
// attempt takes another one.
inline int start_nginx(child& c, const std::string& work, const std::string& dir) {
  std::string conf = work + "/nginx.conf", pid_file = work + "/nginx.pid";
  long long deadline = now_ms() + hang_guard_ms;
  while (now_ms() < deadline) {
    int port = free_port();
    write_file(conf, "daemon off;\nmaster_process off;\nuser root;\npid " + pid_file + ";\nerror_log " + work +
                         "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                         "  client_body_temp_path " + work + "/body;\n  proxy_temp_path " + work + "/proxy;\n"
                         "  fastcgi_temp_path " + work + "/fcgi;\n  uwsgi_temp_path " + work + "/uwsgi;\n"
                         "  scgi_temp_path " + work + "/scgi;\n  server {\n    listen 127.0.0.1:" +
                         std::to_string(port) + ";\n    root " + dir + ";\n  }\n}\n");
    unlink(pid_file.c_str());
    if (!c.start({"nginx", "-c", conf, "-p", work}, true)) return 0;
    std::string listening = std::to_string(c.pid) + "\n";
    while (!c.exited()) {
      if (read_file(pid_file) == listening) return port;
      if (now_ms() > deadline) {
        c.stop();
        return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return 0;
}

// openssl s_server with the certificate and key files and further options, on a port that
// it picks itself and reports ("ACCEPT 127.0.0.1:PORT"); the port, or 0 on failure.
inline int start_openssl_server(child& c, const std::string& certificate, const std::string& key,
                                const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key};
  argv.insert(argv.end(), options.begin(), options.end());
  if (!c.start(argv)) return 0;
  const std::string report = "ACCEPT 127.0.0.1:";
  long long deadline = now_ms() + hang_guard_ms;
  for (long long left = hang_guard_ms; left > 0; left = deadline - now_ms()) {
    std::string line = c.read_line(static_cast<int>(left));
    if (line.rfind(report, 0) == 0) return atoi(line.c_str() + report.size());
    if (line.empty()) break;  // the server ended, or hangs
  }
  c.stop();
  return 0;
}

// The scripted server in tools/net; its first output line is its port. files: the folder
// that its /whole/NAME answers come from.
inline int start_scenario_server(child& c, const std::string& files = "") {
  std::vector<std::string> argv = {PYTHON3, std::string(SOURCE_DIR) + "/tools/net/http_scenario_server.py"};
  if (!files.empty()) argv.push_back(files);
  return start_reporting_server(c, argv);
}

}  // namespace loopback

#endif
