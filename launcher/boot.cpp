// The launcher window's timer: update lock retry, give-up, and the boot step that replaces
// the launcher with the newest client image that did not fail on its last boot.
#include "boot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher_globals.h"
#include "launcher_window.h"
#include "updater_thread.h"
#include "velk.h"
#include "velk_files.h"
#include "velk_process.h"
#include "velk_records.h"

norq_file_manifest boot_manifest;
velk_pointer_list boot_candidate_list;

int compare_names_descending(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(b), static_cast<const char*>(a));
}

void build_boot_candidate_list() {
  // Every step starts afresh, so a repeated step never lets the list or the manifest grow.
  boot_candidate_list.release();
  boot_manifest.clear();

  // The records of the load count whatever its result says: a damaged line has been
  // skipped, and a read that failed part-way keeps the records read before it, as the
  // update run keeps them.
  boot_manifest.load_file(update_manifest_path.text);
  if (boot_manifest.head == nullptr) return;
  int kept = boot_manifest.remove_missing_files(executables_path.text);
  if (kept <= 0) return;

  velk_pointer_heap heap;
  heap.init(compare_names_descending);
  for (norq_file_record* record = boot_manifest.head; record != nullptr; record = record->next) {
    if (record->name == nullptr) continue;
    if (!beta_test_enable && strstr(record->name, "beta") != nullptr) continue;
    if (!norq_file_name_is_safe(record->name)) {
      if (velk_log_level > 0)
        velk_debug_printf("Skipping image '%s', its name leads outside the executables folder.\n",
                          record->name);
      continue;
    }
    heap.push(record->name);
  }
  while (heap.count > 0) boot_candidate_list.append(heap.pop());
  heap.release();
}

// The file is replaced whole: a full disk or a crash while writing leaves the previous
// name in place rather than an empty file. A failure is logged with the step that failed,
// and the start goes on.
//
// The boot step runs after the update run has released the lock, so a second launcher may
// take the lock meanwhile and sweep the temporary file as a leftover of an interrupted
// save: the rename then finds no file. That one hiccup is logged and the file written
// again (a few times at most).
void write_crash_detect_file(const char* name) {
  const char* path = crash_detect_path.text;
  for (int attempt = 1;; ++attempt) {
    velk_replacement_file file;
    if (!file.open(path)) {
      if (velk_log_level > 0)
        velk_debug_printf("write_crash_detect_file(), unable to open file '%s' for writing.\n", path);
      return;
    }
    file.print("%s\n", name);
    if (file.commit()) return;
    int error = errno;
    if (file.rename_failed && error == ENOENT && attempt < 3) {
      if (velk_log_level > 0)
        velk_debug_printf("write_crash_detect_file(), the temporary file for '%s' was removed "
                          "before its rename (another launcher's sweep?), writing it again.\n",
                          path);
      continue;
    }
    if (velk_log_level > 0)
      velk_debug_printf(file.rename_failed
                            ? "write_crash_detect_file(), unable to rename the new '%s' into place: %s.\n"
                            : "write_crash_detect_file(), unable to write file '%s': %s.\n",
                        path, strerror(error));
    return;
  }
}

// Closes the launcher window: the toolkit deletes the frame when it is next idle and,
// with no window left, ends its event loop. The timer stops at once, so no tick runs
// between now and then.
static void close_launcher_window(launcher_mw* mw) {
  mw->timer.Stop();
  mw->GetParent()->Destroy();
}

static void read_last_attempted_name(velk_fixed_string* last) {
  last->clear();
  FILE* f = fopen(crash_detect_path.text, "rb");
  if (f == nullptr) return;
  char line[1024];
  if (fget_line(f, line, sizeof(line)) > 0) last->append(line);
  fclose(f);
}

int boot_list_holds_another_name(const velk_pointer_list* list, const char* name) {
  for (int i = 0; i < list->count; ++i)
    if (strcmp(static_cast<const char*>(list->items[i]), name) != 0) return 1;
  return 0;
}

void run_boot_step(launcher_mw* mw) {
  build_boot_candidate_list();

  velk_fixed_string last_attempted;
  read_last_attempted_name(&last_attempted);

  int count = boot_candidate_list.count;
  if (count == 0) {
    if (velk_log_level > 0) {
      velk_debug_printf("\n");
      velk_debug_printf("Sorry, no executables found - cannot start game.\n");
      velk_debug_printf("This launcher will attempt to download one if you restart it.\n");
      velk_debug_printf("If this message continues to occur, please notify the game admin.\n");
      velk_debug_printf("\n");
    }
    close_launcher_window(mw);
  }
  if (velk_log_level > 2)
    velk_debug_printf("Loaded %d entries from current manifest file '%s'.\n", count,
                      update_manifest_path.text);
  for (int i = 0; i < count && velk_log_level > 1; ++i)
    velk_debug_printf("Got executable filename '%s'.\n",
                      static_cast<const char*>(boot_candidate_list.items[i]));

  for (int i = 0; i < count; ++i) {
    char* name = static_cast<char*>(boot_candidate_list.items[i]);
    if (strcmp(name, last_attempted.text) == 0) {
      if (velk_log_level > 0) velk_debug_printf("Previous boot of image '%s' failed.\n", name);
      // Another record of the same name is no other image to fall back on.
      if (boot_list_holds_another_name(&boot_candidate_list, name)) {
        if (velk_log_level > 0) velk_debug_printf("Skipping, will try older images.\n");
        continue;
      }
      if (velk_log_level > 0) velk_debug_printf("No other images, retrying.\n");
    }
    write_crash_detect_file(name);

    velk_fixed_string path;
    path.append(executables_path.text);
    path.append("/");
    path.append(name);
    if (velk_log_level > 2) velk_debug_printf("Trying executable '%s'.\n", path.text);

    char flag[] = "-l";
    char version[] = LAUNCHER_VERSION;
    char* const argv[] = {name, flag, version, nullptr};
    velk_boot_exec(path.text, argv);

    if (velk_log_level > 0) {
      velk_debug_printf("Boot exec for filename '%s' failed.\n", path.text);
      velk_debug_printf("Trying next in line.\n");
    }
  }
  if (velk_log_level > 0) {
    velk_debug_printf("Sorry, no valid executables found - cannot start game.\n");
    velk_debug_printf("If this message continues to occur, please notify the game admin.\n");
  }
  // The window stays open with its keys: its status line tells that nothing could start
  // until 'B' starts a new update run.
  if (count > 0) {
    mw->no_image_started = 1;
    mw->update_status_text();
  }
}

void launcher_mw::OnTimer(wxTimerEvent& /*event*/) {
  if (!launcher_mw_constructed) {
    if (velk_log_level > 0) velk_debug_printf("launcher_mw::OnTimer() - constructor not finished?\n");
    return;
  }
  elapsed_ms += 20;
  velk_embedded_window_animate(20);

  if (updater_lock_fd < 0) {
    updater_lock_fd = velk_lock_file(updater_lock_path.text);
    if (updater_lock_fd >= 0) {
      if (velk_log_level > 1) velk_debug_printf("OnTimer(), late start of updater thread.\n");
      start_executable_updater(this);
      return;
    }
    if (elapsed_ms <= 3000) return;
    if (velk_log_level > 0) {
      velk_debug_printf("\n");
      velk_debug_printf("Sorry, it looks like there's another version of the launcher downloading\n");
      velk_debug_printf("updates right now.  Please try again when it's finished.\n");
      velk_debug_printf("\n");
    }
    close_launcher_window(this);
    return;
  }

  if (elapsed_ms <= 1000 || !updater_thread_finished || options_menu_shown) return;
  // One step per finished update run: when no image could be started the window stays
  // open (with its keys) instead of retrying, and rewriting bootname.txt, on every tick.
  if (boot_step_done) return;
  boot_step_done = 1;
  run_boot_step(this);
}
