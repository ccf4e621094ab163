// The updater thread, its start and the hand-over of download progress to the GUI thread.
#include "updater_thread.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
  mw->no_image_started = 0;  // the new run's status lines take over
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
  // Holding the update lock, the run owns these files: what a stop during one of their
  // saves left beside them goes.
  velk_remove_replacement_leftovers(update_manifest_path.text);
  velk_remove_replacement_leftovers(crash_detect_path.text);
  run_executable_updater(mw, LAUNCHER_UPDATE_SERVER_HOST, LAUNCHER_UPDATE_ROOT_PATH,
                         LAUNCHER_UPDATE_LIST_NAME, update_manifest_path.text,
                         executables_path.text, temporary_file.text);
  velk_unlock_file(updater_lock_fd);
  updater_thread_finished = 1;
  return 0;
}

// The attached window and the lock that the hand-over of a value holds.
static std::mutex progress_window_mutex;
static launcher_mw* progress_window = nullptr;

// A stop asked for by the GUI thread, and the updater thread's answer that it stays put.
static std::atomic<int> updater_stop_requested(0);
static std::atomic<int> updater_parked(0);

void attach_progress_window(launcher_mw* mw) {
  std::lock_guard<std::mutex> hold(progress_window_mutex);
  progress_window = mw;
}

void detach_progress_window(launcher_mw* mw) {
  std::lock_guard<std::mutex> hold(progress_window_mutex);
  if (progress_window == mw) progress_window = nullptr;
}

void post_progress_to_window(launcher_mw* mw, double percent) {
  std::lock_guard<std::mutex> hold(progress_window_mutex);
  if (mw != nullptr && mw == progress_window) mw->post_download_progress(percent);
}

void updater_safe_point(void (*save_pending)(void*), void* context) {
  if (!updater_stop_requested) return;
  if (save_pending != nullptr) save_pending(context);
  updater_parked = 1;
  for (;;) velk_sleep_ms(1000);
}

void stop_executable_updater_before_exit(int wait_ms, int code) {
  if (!updater_thread_started) return;
  updater_stop_requested = 1;
  for (int waited = 0; !updater_thread_finished && !updater_parked; waited += 10) {
    if (waited >= wait_ms) {
      // A save or a rename under way is bounded by the disk: it ends first, and none
      // starts after it.
      velk_end_disk_work();
      fflush(nullptr);
      _exit(code);
    }
    velk_sleep_ms(10);
  }
}

void launcher_mw::post_download_progress(double percent) {
  bar->set_value(percent);
  // The bar's value is the hand-over. A value that the window would show exactly as the
  // one before it (the same status text, the same filled columns) needs no event: the
  // window shows, or will show, that form already.
  char text[32] = "";
  const int length = percent > 0.0 ? snprintf(text, sizeof text, "%.1f", percent) : 0;
  const int columns = velk_progress_bar::filled_columns(bar_width, percent);
  if (length < static_cast<int>(sizeof text) && columns == posted_columns &&
      strcmp(text, posted_text) == 0)
    return;
  posted_columns = columns;
  memcpy(posted_text, text, sizeof text);
  // While an event is still waiting, its handler will show this newer value too, so one
  // waiting event is enough.
  if (progress_event_pending.exchange(1)) return;
  // An event of the timer kind without a timer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  wxTimerEvent event;
#pragma GCC diagnostic pop
  event.SetId(2);
  event.SetEventObject(this);
  AddPendingEvent(event);
}
