// The updater thread, its start and the hand-over of download progress to the GUI thread.
#include "updater_thread.h"

#include <cstdlib>

#include "launcher_globals.h"
#include "launcher_window.h"
#include "update_run.h"
#include "velk.h"
#include "velk_config_dir.h"
#include "velk_files.h"
#include "velk_threads.h"

void start_executable_updater(launcher_mw* mw) {
  updater_thread_finished = 0;
  boot_step_done = 0;  // the run's end opens the boot gate for one more step
  if (velk_thread_create("executable updater", executable_updater_thread, mw)) {
    updater_thread_started = 1;
    mw->update_status_text();
    return;
  }
  if (velk_log_level > 0) velk_debug_printf("Launcher failed to spawn download thread, aborting.\n");
  exit(1);
}

int executable_updater_thread(void* arg) {
  launcher_mw* mw = static_cast<launcher_mw*>(arg);
  velk_fixed_string temporary_file;
  temporary_file.append(velk_client_get_config_directory());
  temporary_file.append("/executables/download.tmp");
  run_executable_updater(mw, LAUNCHER_UPDATE_SERVER_HOST, LAUNCHER_UPDATE_ROOT_PATH,
                         LAUNCHER_UPDATE_LIST_NAME, update_manifest_path.text,
                         executables_path.text, temporary_file.text);
  velk_unlock_file(updater_lock_fd);
  updater_thread_finished = 1;
  return 0;
}

void launcher_mw::post_download_progress(double percent) {
  bar->set_value(percent);
  // An event of the timer kind without a timer: the bar's value is the hand-over.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  wxTimerEvent event;
#pragma GCC diagnostic pop
  event.SetId(2);
  event.SetEventObject(this);
  AddPendingEvent(event);
}
