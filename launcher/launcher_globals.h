// Process-wide state of the launcher. Values that the GUI thread and the updater
// thread both touch are atomics, so every read and write is indivisible.
#ifndef LAUNCHER_GLOBALS_H
#define LAUNCHER_GLOBALS_H

#include <atomic>
#include <ctime>

#include "velk.h"

// The launcher version handed to every client image it boots.
#define LAUNCHER_VERSION "1.097-gtk-rc4"

extern velk_fixed_string updater_lock_path;
extern velk_fixed_string update_manifest_path;
extern velk_fixed_string executables_path;
extern velk_fixed_string crash_detect_path;

extern std::atomic<int> updater_lock_fd;          // -1 while the update lock is not held
extern int updater_thread_started;                // GUI thread only; set once, never cleared
extern std::atomic<int> updater_thread_finished;
extern int launcher_mw_constructed;               // GUI thread only
// GUI thread only: the boot step has run since the last update run finished. A step
// after which no image could be started is not repeated until another run has ended.
extern int boot_step_done;
extern std::atomic<int> beta_test_enable;         // 0 off, non-zero on
extern char* stored_launcher_version;             // heap copy, GUI thread only
extern int verbose_mode;                          // written before the updater thread starts
extern time_t last_percent_print_time;            // updater thread only
extern int display_width;
extern int display_height;

#endif
