// One remote list fetch as a whole process: bench_remote_list_fetch PORT PATH fetches
// PATH from 127.0.0.1:PORT, inflates and parses it, prints the record count and frees the
// list. bench/remote_list_vs_curl.sh times it beside curl and zcat.
#include <cstdio>
#include <cstdlib>

#include "norq_remote_list.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PORT PATH\n", argv[0]);
    return 2;
  }
  http_fetch_remote_manifest_data list;
  int count = list.fetch("127.0.0.1", atoi(argv[1]), 0, argv[2]);
  printf("%d\n", count);
  return count < 0 ? 1 : 0;
}
