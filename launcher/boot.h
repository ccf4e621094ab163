// Boot selection and crash detection: the newest client image that did not fail on its
// last boot replaces the launcher.
#ifndef BOOT_H
#define BOOT_H

#include "norq_manifest.h"
#include "velk_containers.h"

// The local manifest as the boot step loads it, and the names it may boot, greatest
// first. The names point into the records of boot_manifest. GUI thread only.
extern norq_file_manifest boot_manifest;
extern velk_pointer_list boot_candidate_list;

// Loads and prunes the local manifest and appends the bootable names to
// boot_candidate_list in descending byte order.
void build_boot_candidate_list();

// 1 when the list holds a name other than name (records of the same name do not count):
// the image that failed its last boot is passed over only then.
int boot_list_holds_another_name(const velk_pointer_list* list, const char* name);

// strcmp(b, a): the heap yields the greatest name first.
int compare_names_descending(const void* a, const void* b);

// Records the name of the image about to be started in the crash-detect file.
void write_crash_detect_file(const char* name);

// One boot step: tries the candidates in order; returns only when none could be started.
class launcher_mw;
void run_boot_step(launcher_mw* mw);

#endif
