// The launcher's globals, in the order in which they are constructed.
#include "launcher_globals.h"

velk_fixed_string updater_lock_path;
velk_fixed_string update_manifest_path;
velk_fixed_string executables_path;
velk_fixed_string crash_detect_path;

std::atomic<int> updater_lock_fd(-1);
int updater_thread_started = 0;
std::atomic<int> updater_thread_finished(0);
int launcher_mw_constructed = 0;
int boot_step_done = 0;
std::atomic<int> beta_test_enable(0);
char* stored_launcher_version = nullptr;
int verbose_mode = 0;
time_t last_percent_print_time = 0;
int display_width = 0;
int display_height = 0;
