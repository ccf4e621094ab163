// Runs one download with a velk_http_downloader in file mode and prints its outcome.
//
//   download_probe [--log FILE | --quiet] --out FILE CONNECT_HOST HOST PORT PATH
//
// The downloader connects to CONNECT_HOST:PORT (set_connection) and downloads PATH with
// HOST as the Host: value into FILE. The library's reports go to FILE of --log (default
// standard error), or nowhere with --quiet.
// Prints "result R received N expected E seconds S". The exit code is 0 when the download
// succeeded, 1 when it failed, 2 for a wrong command line.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk.h"
#include "velk_http_downloader.h"
#include "velk_log.h"

namespace {

int on_progress(void*, int, int) { return 1; }

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int usage() {
  fprintf(stderr, "usage: download_probe [--log FILE | --quiet] --out FILE CONNECT_HOST HOST PORT PATH\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* log = "/dev/stderr";
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--quiet") == 0) {
      log = nullptr;
    } else if (i + 1 < argc && strcmp(argv[i], "--out") == 0) {
      out = argv[++i];
    } else if (i + 1 < argc && strcmp(argv[i], "--log") == 0) {
      log = argv[++i];
    } else {
      return usage();
    }
  }
  if (out == nullptr || argc - i != 4) return usage();
  velk_log_level = 3;
  if (log != nullptr) velk_debug_logfile.open_file(log);
  velk_http_downloader d;
  d.progress_callback = on_progress;
  double start = now();
  int result = 0;
  if (!d.set_connection(argv[i], atoi(argv[i + 2]), 0)) {
    printf("resolve failed\n");
  } else {
    result = d.download(argv[i + 1], argv[i + 3], out);
  }
  printf("result %d received %d expected %d seconds %.3f\n", result, d.received, d.expected, now() - start);
  return result == 1 ? 0 : 1;
}
