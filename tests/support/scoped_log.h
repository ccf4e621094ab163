// Points the debug log sink at a fresh temporary file for the life of the object, so a
// test can read back exactly the reports that the code under test made.
#ifndef SCOPED_LOG_H
#define SCOPED_LOG_H

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "velk_log.h"

class scoped_log {
public:
  explicit scoped_log(int level = 3) : saved_level(velk_log_level) {
    char name[] = "/tmp/scoped_log_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
    velk_debug_logfile.open_file(path.c_str());
    velk_log_level = level;
  }
  ~scoped_log() {
    velk_debug_logfile.close();
    velk_log_level = saved_level;
    unlink(path.c_str());
  }
  scoped_log(const scoped_log&) = delete;
  scoped_log& operator=(const scoped_log&) = delete;

  std::string text() const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  std::string path;

private:
  int saved_level;
};

#endif
