// Drives the debug log through one scenario per process, for the shell tests.
//   log_probe message PATH TEXT...     one velk_debug_printf per TEXT, log named PATH
//   log_probe long PATH                one message of 20000 characters
//   log_probe threads PATH             two threads, 10000 lines each
//   log_probe missing_dir PATH         open fails; report the failed flag; name again; message
//   log_probe stdout                   no name: messages go to standard output; naming is refused
//   log_probe autoopen NAME            only an auto-open name: the log is /tmp/NAME; a failed
//                                      open is retried once by hand
//   log_probe close PATH               close while closed (refused, the report opens PATH),
//                                      message, close, message (to standard output)
//   log_probe rearm PATH FULL_DEVICE   a second sink fails, succeeds and fails: two reports
//   log_probe recursion PATH           writes at nesting depths 24, 25 and 26
//   log_probe write_int PATH VALUE     the sink writes the decimal text of VALUE
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velk.h"
#include "velk_log.h"

static void* print_lines(void* arg) {
  const char* tag = static_cast<const char*>(arg);
  for (int i = 0; i < 10000; ++i) velk_debug_printf("thread %s line %05d end\n", tag, i);
  return nullptr;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string scenario = argv[1];
  const char* path = argc > 2 ? argv[2] : nullptr;

  if (scenario == "message") {
    velk_client_set_debug_logfile_name(path);
    for (int i = 3; i < argc; ++i) velk_debug_printf("%s\n", argv[i]);
  } else if (scenario == "long") {
    velk_client_set_debug_logfile_name(path);
    std::string text(20000, 'L');
    velk_debug_printf("%s", text.c_str());
  } else if (scenario == "threads") {
    velk_client_set_debug_logfile_name(path);
    pthread_t a, b;
    pthread_create(&a, nullptr, print_lines, const_cast<char*>("A"));
    pthread_create(&b, nullptr, print_lines, const_cast<char*>("B"));
    pthread_join(a, nullptr);
    pthread_join(b, nullptr);
  } else if (scenario == "missing_dir") {
    velk_client_set_debug_logfile_name(path);
    velk_debug_printf("lost one\n");
    velk_debug_printf("lost two\n");
    printf("failed=%d open=%d\n", velk_client_debug_logfile_open_failed(),
           velk_client_debug_logfile_is_open());
    velk_client_set_debug_logfile_name(argv[3]);
    velk_debug_printf("after renaming\n");
  } else if (scenario == "stdout") {
    fflush(stdout);
    velk_debug_printf("to standard output\n");
    velk_client_set_debug_logfile_name("/tmp/never-used-by-log-probe");
  } else if (scenario == "autoopen") {
    velk_client_set_autoopen_debug_logfile_name(path);
    velk_debug_printf("auto-opened\n");
    // A failed open retried by hand must keep refusing a planted link.
    if (!velk_client_debug_logfile_is_open()) velk_client_try_open_debug_logfile();
    printf("path=%s open=%d\n", velk_client_get_debug_logfile_name(),
           velk_client_debug_logfile_is_open());
  } else if (scenario == "close") {
    velk_client_set_debug_logfile_name(path);
    velk_client_debug_logfile_close();
    velk_debug_printf("in the file\n");
    velk_client_debug_logfile_close();
    fflush(stdout);
    velk_debug_printf("after close\n");
  } else if (scenario == "rearm") {
    velk_client_set_debug_logfile_name(path);
    velk_signal_safe_logfile sink;
    sink.open_file(argv[3]);
    sink.write("fails\n");
    sink.write("fails again, no second report\n");
    sink.open_file(path);
    sink.write("succeeds\n");
    sink.open_file(argv[3]);
    sink.write("fails once more\n");
  } else if (scenario == "recursion") {
    // Pretend that many writes are already in progress on the log's sink.
    velk_client_set_debug_logfile_name(path);
    velk_debug_printf("opened\n");
    velk_debug_logfile.recursion_depth = 23;
    velk_debug_printf("depth 24 is written\n");
    velk_debug_logfile.recursion_depth = 24;
    velk_debug_printf("depth 25 is written, its report is refused\n");
    velk_debug_logfile.recursion_depth = 25;
    velk_debug_printf("depth 26 is refused\n");
    velk_debug_logfile.recursion_depth = 0;
    velk_debug_printf("back to normal\n");
  } else if (scenario == "write_int") {
    velk_signal_safe_logfile sink;
    sink.open_file(path);
    sink.write_int(atoi(argv[3]));
  } else {
    return 2;
  }
  return 0;
}
