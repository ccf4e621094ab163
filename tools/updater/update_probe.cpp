// Probe for the updater's own run, for tests that inject faults from outside (an
// LD_PRELOAD shim, kill -9, a full disk) and trace its calls (strace). The folder is laid
// out as the launcher keeps its images: the manifest "update_manifest.lst", the temporary
// file "download.tmp" and the lock file "lock.tmp" all lie in it.
//   update_probe run FOLDER    norq_updater::update from 127.0.0.1 (port 80), root
//                              "/downloads", list "list.txt.gz"; prints each message as it
//                              comes, then "result=N updated=N download_failures=N other=N"
//   update_probe boot FOLDER   what the next start would find: loads the manifest, drops
//                              the entries whose files are missing or of another size and
//                              prints "NAME SIZE" for each entry kept
#include <cstdio>
#include <cstring>
#include <string>

#include "norq_updater.h"

static void print_message(void*, const char* text) {
  printf("%s\n", text);
  fflush(stdout);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: update_probe run|boot FOLDER\n");
    return 2;
  }
  const std::string folder = argv[2];
  const std::string manifest = folder + "/update_manifest.lst";
  if (strcmp(argv[1], "run") == 0) {
    norq_updater updater;
    updater.message_callback = print_message;
    if (!updater.set_destination_path(folder.c_str()) ||
        !updater.set_temporary_file((folder + "/download.tmp").c_str())) {
      printf("set-up failed\n");
      return 1;
    }
    updater.load_manifest(manifest.c_str());
    updater.set_lock_file((folder + "/lock.tmp").c_str());
    int result = updater.update("127.0.0.1", "/downloads", "list.txt.gz");
    printf("result=%d updated=%d download_failures=%d other=%d\n", result, updater.files_updated,
           updater.download_failures, updater.other_failures);
    return 0;
  }
  if (strcmp(argv[1], "boot") == 0) {
    norq_file_manifest m;
    m.load_file(manifest.c_str());  // the records read count, whatever the result
    m.remove_missing_files(folder.c_str());
    for (norq_file_record* r = m.head; r != nullptr; r = r->next) printf("%s %d\n", r->name, r->size);
    return 0;
  }
  fprintf(stderr, "update_probe: unknown command %s\n", argv[1]);
  return 2;
}
