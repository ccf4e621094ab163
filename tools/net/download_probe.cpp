// Runs downloads with one velk_http_downloader and prints the outcome of each.
//
//   download_probe [options] CONNECT_HOST HOST PORT PATH [PORT PATH ...]
//
// Each PORT PATH pair is one set_connection (CONNECT_HOST, PORT) and one download of PATH
// with HOST as the Host: value (and the TLS name), all on the same downloader object.
// Options:
//   --out FILE        file mode into FILE (otherwise callback mode)
//   --sink FILE       callback mode: the pieces are written to FILE (otherwise dropped)
//   --tls             TLS connections; --ca FILE names the trusted chain file
//   --wait MS         the downloader's wait per connect, read and write call
//   --idle-waits N    waits without progress before it gives up
//   --floor BYTES --window MS   the progress floor
//   --max-body N      the body bound
//   --log FILE        the library's reports (default standard error), --quiet for none
// Prints per download "result R received N expected E pieces P largest L seconds S".
// The exit code is 0 when the last download succeeded, 1 otherwise.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk.h"
#include "velk_http_downloader.h"
#include "velk_log.h"
#include "velk_tls.h"

namespace {

struct tally {
  FILE* sink = nullptr;
  long pieces = 0;
  int largest = 0;
};

int on_data(void* user, const unsigned char* data, int length) {
  tally* t = static_cast<tally*>(user);
  t->pieces++;
  if (length > t->largest) t->largest = length;
  if (t->sink != nullptr && fwrite(data, 1, static_cast<size_t>(length), t->sink) != static_cast<size_t>(length))
    return 0;
  return 1;
}

int on_progress(void*, int, int) { return 1; }

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* sink_name = nullptr;
  const char* ca = nullptr;
  const char* log = "/dev/stderr";
  int tls = 0;
  velk_http_downloader d;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    const char* option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (strcmp(option, "--tls") == 0) {
      tls = 1;
      continue;
    }
    if (strcmp(option, "--quiet") == 0) {
      log = nullptr;
      continue;
    }
    if (value == nullptr) {
      fprintf(stderr, "option %s needs a value\n", option);
      return 2;
    }
    ++i;
    if (strcmp(option, "--out") == 0) out = value;
    else if (strcmp(option, "--sink") == 0) sink_name = value;
    else if (strcmp(option, "--ca") == 0) ca = value;
    else if (strcmp(option, "--log") == 0) log = value;
    else if (strcmp(option, "--wait") == 0) d.wait_ms = atoi(value);
    else if (strcmp(option, "--idle-waits") == 0) d.max_idle_waits = atoi(value);
    else if (strcmp(option, "--floor") == 0) d.min_progress_bytes = atoi(value);
    else if (strcmp(option, "--window") == 0) d.progress_window_ms = atoi(value);
    else if (strcmp(option, "--max-body") == 0) d.max_body = atoi(value);
    else {
      fprintf(stderr, "unknown option %s\n", option);
      return 2;
    }
  }
  if (argc - i < 4 || (argc - i) % 2 != 0) {
    fprintf(stderr, "usage: download_probe [options] CONNECT_HOST HOST PORT PATH [PORT PATH ...]\n");
    return 2;
  }
  velk_log_level = 3;
  if (log != nullptr) velk_debug_logfile.open_file(log);
  if (tls) {
    if (ca != nullptr) velk_ssl_set_certificate_chain_file(ca);
    if (!init_ssl()) return 3;
  }
  tally t;
  if (out == nullptr) {
    if (sink_name != nullptr && (t.sink = fopen(sink_name, "wb")) == nullptr) {
      perror(sink_name);
      return 2;
    }
    d.data_callback = on_data;
  }
  d.progress_callback = on_progress;
  d.user = &t;
  const char* connect_host = argv[i];
  const char* host = argv[i + 1];
  int result = 0;
  for (int k = i + 2; k + 1 < argc; k += 2) {
    t.pieces = 0;
    t.largest = 0;
    double start = now();
    if (!d.set_connection(connect_host, atoi(argv[k]), tls)) {
      printf("resolve failed\n");
      result = 0;
    } else {
      result = out != nullptr ? d.download(host, argv[k + 1], out) : d.download(host, argv[k + 1]);
    }
    printf("result %d received %d expected %d pieces %ld largest %d seconds %.3f\n", result, d.received, d.expected,
           t.pieces, t.largest, now() - start);
    fflush(stdout);
  }
  if (t.sink != nullptr && fclose(t.sink) != 0) result = 0;
  return result == 1 ? 0 : 1;
}
