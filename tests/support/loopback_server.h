// Starts and stops helper servers (python scripts, python's http.server, nginx) on
// 127.0.0.1 for the tests of the downloader and the remote list fetch.
#ifndef LOOPBACK_SERVER_H
#define LOOPBACK_SERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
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

// A port that was free a moment ago.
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

inline bool port_answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  close(fd);
  return ok;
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

  std::string read_line() {
    std::string line;
    char c;
    while (read(out_fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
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

inline bool wait_for_port(int port) {
  for (int i = 0; i < 200; i++) {
    if (port_answers(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// python's http.server serving dir on a loopback port; 0 on failure.
inline int start_python_http_server(child& c, const std::string& dir) {
  int port = free_port();
  if (!c.start({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "-d", dir})) return 0;
  return wait_for_port(port) ? port : 0;
}

// nginx (master only, foreground) serving dir on a loopback port; 0 on failure.
inline int start_nginx(child& c, const std::string& work, const std::string& dir) {
  int port = free_port();
  std::string conf = work + "/nginx.conf";
  write_file(conf, "daemon off;\nmaster_process off;\nuser root;\npid " + work + "/nginx.pid;\nerror_log " + work +
                       "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                       "  client_body_temp_path " + work + "/body;\n  proxy_temp_path " + work + "/proxy;\n"
                       "  fastcgi_temp_path " + work + "/fcgi;\n  uwsgi_temp_path " + work + "/uwsgi;\n"
                       "  scgi_temp_path " + work + "/scgi;\n  server {\n    listen 127.0.0.1:" +
                       std::to_string(port) + ";\n    root " + dir + ";\n  }\n}\n");
  if (!c.start({"nginx", "-c", conf, "-p", work}, true)) return 0;
  return wait_for_port(port) ? port : 0;
}

// The scripted server in tools/net; its first output line is its port. files: the folder
// that its /whole/NAME answers come from.
inline int start_scenario_server(child& c, const std::string& files = "") {
  std::vector<std::string> argv = {"python3", std::string(SOURCE_DIR) + "/tools/net/http_scenario_server.py"};
  if (!files.empty()) argv.push_back(files);
  if (!c.start(argv)) return 0;
  std::string line = c.read_line();
  return atoi(line.c_str());
}

}  // namespace loopback

#endif
