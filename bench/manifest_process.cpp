// The manifest as a whole process, the way a user meets it: start, load, free, exit.
//   bench_manifest_process write N FILE   writes a manifest file of N records
//   bench_manifest_process load FILE      loads it, prints the record count, frees it
// bench/manifest_vs_awk.sh times the load beside awk and python3 on the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "norq_manifest.h"

namespace {

int write_manifest(int n, const char* path) {
  norq_file_manifest m;
  for (int i = n - 1; i >= 0; --i) {
    char name[64];
    char hash[41];
    snprintf(name, sizeof(name), "client_files/part_%03d/file_%07d.bin", i % 1000, i);
    snprintf(hash, sizeof(hash), "%08x%08x%08x%08x%08x", i * 2654435761u, i ^ 0x5bd1e995u, i * 40503u,
             ~i * 2246822519u, i * 3266489917u);
    norq_file_record r;
    r.init();
    r.name = name;
    r.hash = hash;
    r.size = (i * 7919) % 50000000;
    m.add_or_update(&r);  // new entries go first, so the file lists them from 0 up
  }
  return m.save_file(path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "write") == 0) return write_manifest(atoi(argv[2]), argv[3]);
  if (argc == 3 && strcmp(argv[1], "load") == 0) {
    norq_file_manifest m;
    int count = m.load_file(argv[2]);
    printf("%d\n", count);
    return count < 0 ? 1 : 0;
  }
  fprintf(stderr, "usage: %s write N FILE | load FILE\n", argv[0]);
  return 2;
}
