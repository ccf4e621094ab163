// The update run: fetches the server's list of client images, selects what to download
// against the local manifest and the files on disk, and has the updater download it.
#include "update_run.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "launcher_globals.h"
#include "launcher_window.h"
#include "norq_manifest.h"
#include "norq_remote_list.h"
#include "norq_updater.h"
#include "updater_thread.h"
#include "velk.h"
#include "velk_containers.h"
#include "velk_files.h"

void updater_print(const char* text) {
  if (velk_log_level > 0) velk_debug_printf("%s\n", text);
  fflush(nullptr);
}

// Prints first + middle + last, each NULL part as "(null)".
static void updater_print3(const char* first, const char* middle, const char* last) {
  velk_fixed_string message;
  message.append(first);
  message.append(middle);
  message.append(last);
  updater_print(message.text);
}

// Prints a message with one int, formatted into a 1024-byte buffer.
static void updater_print_count(const char* format, int n) {
  char buffer[1024];
  snprintf(buffer, sizeof buffer, format, n);
  updater_print(buffer);
}

// The updater of the run under way (updater thread only): a run asked to stop first
// records the files it has already put in place.
static norq_updater* active_updater = nullptr;

struct active_updater_scope {
  explicit active_updater_scope(norq_updater* updater) { active_updater = updater; }
  ~active_updater_scope() { active_updater = nullptr; }
};

static void save_placed_files(void*) {
  if (active_updater != nullptr && active_updater->manifest_dirty)
    active_updater->save_manifest_on_completion();
}

int manifest_fetch_progress_callback(void*, int received, int expected) {
  updater_safe_point(nullptr, nullptr);
  if (velk_log_level > 0) velk_debug_printf(received != expected ? "." : ".\n");
  fflush(nullptr);
  return 1;
}

void updater_message_callback(void*, const char* text) {
  if (velk_log_level > 0) velk_debug_printf("%s\n", text);
}

int updater_dot_callback(void*, int received, int total) {
  updater_safe_point(save_placed_files, nullptr);
  if (verbose_mode && velk_log_level > 0) {
    if (received != total) {
      velk_debug_printf(".");
      fflush(nullptr);
    } else {
      velk_debug_printf(".\n");
    }
  }
  return 1;
}

void updater_percent_callback(void* user, double done, double total) {
  updater_safe_point(save_placed_files, nullptr);
  if (total <= 0) total = 1;
  double percent = done * 100 / total;
  post_progress_to_window(static_cast<launcher_mw*>(user), percent);
  if (time(nullptr) != last_percent_print_time) {
    if (verbose_mode == 0 && velk_log_level > 0) velk_debug_printf("%5.1f%% complete.\n", percent);
    last_percent_print_time = time(nullptr);
  }
}

// Decides for one listed record whether it is downloaded; clears the first-of-its-kind flag.
static int select_record(norq_updater* updater, const norq_file_record* record,
                         const char* destination_path, int* first_plain, int* first_beta) {
  const char* name = record->name;
  velk_fixed_string path;
  if (destination_path && destination_path[0]) {
    path.append(destination_path);
    path.append("/");
  }
  path.append(name);

  int is_beta = strstr(name, "beta") != nullptr;
  int selected = 0;
  velk_file_info info;
  int found = velk_filename_get_file_info(path.text, &info) && info.is_regular_file;
  if (found && info.size != static_cast<int64_t>(record->size)) {
    if (verbose_mode) updater_print3("File '", name, "' had different expected size, forcing update.");
    selected = 1;
  } else {
    if (!found && verbose_mode) updater_print3("No backing file for '", path.text, "'.");
    if (updater->needs_update(record) == 0) {
      if (verbose_mode) updater_print3("File '", name, "' up to date.");
    } else if (is_beta) {
      if (*first_beta && beta_test_enable) {
        if (verbose_mode) updater_print3("Found first beta file '", name, "'.");
        selected = 1;
      }
    } else if (*first_plain) {
      if (verbose_mode) updater_print3("Found first file '", name, "'.");
      selected = 1;
    }
  }
  if (is_beta)
    *first_beta = 0;
  else
    *first_plain = 0;
  return selected;
}

int run_executable_updater(launcher_mw* user, const char* host, const char* root,
                           const char* list_name, const char* manifest_path,
                           const char* destination_path, const char* temporary_file) {
  if (verbose_mode > 0 && velk_log_level > 2) {
    velk_debug_printf("Filesystem updater -------\n");
    velk_debug_printf("Server name:       %s\n", host);
    velk_debug_printf("Root path:         %s\n", root);
    velk_debug_printf("Remote file list:  %s\n", list_name);
    velk_debug_printf("Local manifest:    %s\n", manifest_path);
    velk_debug_printf("Destination path:  %s\n", destination_path);
    velk_debug_printf("Temporary file:    %s\n", temporary_file);
  }

  http_fetch_remote_manifest_data fetcher;
  fetcher.user = nullptr;
  fetcher.progress_callback = manifest_fetch_progress_callback;

  velk_fixed_string list_path;
  list_path.append(root);
  list_path.append("/");
  list_path.append(list_name);

  int n = fetcher.fetch(host, 80, 0, list_path.text);
  if (n < 0) {
    updater_print3("Error fetching update file '", list_name,
                   "' from remote server, aborting update.");
    return 0;
  }
  if (verbose_mode) updater_print_count("Retrieved %d records from remote server.", n);

  norq_updater updater;
  active_updater_scope active(&updater);
  updater.message_callback = updater_message_callback;
  updater.per_file_progress_callback = updater_dot_callback;
  updater.total_progress_callback = updater_percent_callback;
  updater.delay_ms = 0;
  updater.verbose = verbose_mode;
  updater.user = user;

  if (!updater.set_destination_path(destination_path)) {
    updater_print3("Unable to set download target directory, to '", destination_path,
                   "', aborting update.");
    return 0;
  }
  if (!updater.set_temporary_file(temporary_file)) {
    updater_print3("Unable to access temporary download file '", temporary_file,
                   "', aborting update.");
    return 0;
  }
  if (!updater.load_manifest(manifest_path))
    updater_print3("Unable to load local manifest file '", manifest_path, "', creating new.");

  velk_pointer_list selected;
  int first_plain = 1;
  int first_beta = 1;
  int count = 0;
  updater.set_lock_file(updater_lock_path.text);
  for (norq_file_record* record = fetcher.head; record; record = record->next) {
    if (!record->name) {
      updater_print("Error in run_executable_updater(), got null filename?");
      continue;
    }
    // A name that is empty, absolute or climbs out with ".." would place the download
    // outside the executables folder: never selected.
    if (!norq_file_name_is_safe(record->name)) {
      updater_print3("Skipping file '", record->name,
                     "', its name leads outside the executables folder.");
      continue;
    }
    // Nor is a record that the manifest could not hold unchanged (it would spoil the
    // manifest for every later start), or a name that is the manifest, the download's
    // temporary file or the update lock.
    if (const char* refusal = updater.record_refusal(record)) {
      updater_print3("Skipping file '", record->name, refusal);
      continue;
    }
    if (select_record(&updater, record, destination_path, &first_plain, &first_beta)) {
      selected.append(record);
      count++;
    }
  }

  if (count == 0) {
    updater_print("Everything appears to be up to date already.");
  } else {
    if (count == 1)
      updater_print("One file to update.");
    else
      updater_print_count("%d files to update.", count);
    last_percent_print_time = time(nullptr);
    updater.download_files(host, root, &selected);
  }
  selected.release();
  return 1;
}
