// Points the debug log of a test program at a temporary file and hands back what each
// step added to it.
#ifndef CAPTURED_LOG_H
#define CAPTURED_LOG_H

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "velk_log.h"

class captured_log {
public:
  // The first call names the log file; the log stays there for the whole program.
  static captured_log& get() {
    static captured_log instance;
    return instance;
  }
  // Everything written since the previous call.
  std::string take() {
    std::string all = contents();
    std::string added = all.substr(seen < all.size() ? seen : all.size());
    seen = all.size();
    return added;
  }

private:
  std::string path;
  size_t seen = 0;
  captured_log() {
    char name[] = "/tmp/velk_captured_log_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    velk_client_set_debug_logfile_name(path.c_str());
  }
  ~captured_log() { unlink(path.c_str()); }
  std::string contents() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

#endif
