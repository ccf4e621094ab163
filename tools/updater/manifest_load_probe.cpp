// Probe for the manifest load, for tests that change or break the file from outside while
// it is read (another process rewriting it in place, failing reads from an LD_PRELOAD shim).
//   manifest_load_probe FILE          for each line read from stdin: prints "loading", loads
//                                     FILE into a fresh manifest, then prints
//                                     "result=N records=M damaged=D" (M: the records the
//                                     manifest holds afterwards, each found through its
//                                     index; D: the damaged lines the load skipped)
//   manifest_load_probe FILE LOADS    the same LOADS times, without waiting for stdin
// The library's reports go to stdout, between the two lines of the load they belong to.
#include <cstdio>
#include <cstdlib>

#include "norq_manifest.h"
#include "velk_log.h"

static void load_once(const char* path) {
  printf("loading\n");
  fflush(stdout);
  norq_file_manifest m;
  int result = m.load_file(path);
  long records = 0;
  long unfound = 0;
  for (norq_file_record* r = m.head; r != nullptr; r = r->next) {
    ++records;
    if (m.find(r) == nullptr) ++unfound;
  }
  printf("result=%d records=%ld damaged=%d%s\n", result, records, m.damaged_lines,
         unfound != 0 ? " (some not indexed)" : "");
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: manifest_load_probe FILE [LOADS]\n");
    return 2;
  }
  velk_debug_logfile.open_stdout();
  velk_log_level = 1;
  if (argc == 3) {
    for (int i = atoi(argv[2]); i > 0; --i) load_once(argv[1]);
    return 0;
  }
  char line[256];
  while (fgets(line, sizeof(line), stdin) != nullptr) load_once(argv[1]);
  return 0;
}
