// The updater object, its download loop and the library's own complete update run.
#include "norq_updater.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "norq_remote_list.h"
#include "velk.h"
#include "velk_files.h"
#include "velk_threads.h"

norq_updater::norq_updater()
    : manifest_path(nullptr),
      temporary_file(nullptr),
      destination_path(nullptr),
      lock_file(nullptr),
      manifest_dirty(0),
      dropped_lines_on_disk(0),
      last_save_time(0),
      verbose(0),
      delay_ms(0),
      current_file_bytes(0.0),
      user(nullptr),
      per_file_progress_callback(nullptr),
      total_progress_callback(nullptr),
      message_callback(nullptr),
      filter_callback(nullptr),
      entries_loaded(0),
      entries_kept(0),
      records_retrieved(0),
      files_skipped(0),
      files_to_update(0),
      files_updated(0),
      download_failures(0),
      other_failures(0),
      bytes_total(0.0),
      bytes_attempted(0.0),
      bytes_current(0.0),
      bytes_updated(0.0) {}

norq_updater::~norq_updater() {
  hook_free_string(&manifest_path);
  hook_free_string(&temporary_file);
  hook_free_string(&destination_path);
  hook_free_string(&lock_file);
  exclude_list.clear();
}

static int now_seconds() { return static_cast<int>(time(nullptr)); }

void norq_updater::report(const char* text) {
  if (message_callback != nullptr) message_callback(user, text);
}

// Reports before + text + after; a NULL text appears as "(null)".
static void report_text(norq_updater* updater, const char* before, const char* text,
                        const char* after) {
  velk_fixed_string message;
  message.append(before);
  message.append(text);
  message.append(after);
  updater->report(message.text);
}

// Reports the number formatted by the fixed format, then text and after when given.
static void report_number(norq_updater* updater, const char* format, int number,
                          const char* text = "", const char* after = "") {
  velk_fixed_string message;
  message.appendf(format, number);
  message.append(text);
  message.append(after);
  updater->report(message.text);
}

// ---------------------------------------------------------------------------
// Paths and loading

// Replaces the heap copy at *field with a copy of text.
static void replace_copy(char** field, const char* text) {
  hook_free_string(field);
  *field = hook_strdup(text);
}

int norq_updater::set_destination_path(const char* path) {
  replace_copy(&destination_path, path);
  return check_destination_path();
}

int norq_updater::check_destination_path() {
  if (destination_path == nullptr) return 0;
  return velk_create_and_check_writeable_directory(destination_path, 0700, nullptr);
}

int norq_updater::set_temporary_file(const char* path) {
  replace_copy(&temporary_file, path);
  return check_temporary_file();
}

int norq_updater::check_temporary_file() {
  if (temporary_file == nullptr) return 0;
  if (!velk_recursive_mkdir(temporary_file, 0700, nullptr)) return 0;
  FILE* f = fopen(temporary_file, "wb");
  if (f == nullptr) return 0;
  fclose(f);
  return 1;
}

void norq_updater::set_lock_file(const char* path) { replace_copy(&lock_file, path); }

int norq_updater::load_manifest(const char* path) {
  replace_copy(&manifest_path, path);
  int n = path != nullptr ? manifest.load_file(path) : -1;
  if (n < 0) {
    // A failed load keeps the records read before the failed read: they are pruned like
    // the others, so that none vouches for a file that is not there. The file stays as it
    // is until a save of the run writes it whole (the first new name is placed only after
    // such a save when a record was dropped).
    int held = 0;
    for (const norq_file_record* record = manifest.head; record != nullptr; record = record->next) ++held;
    if (manifest.remove_missing_files(destination_path) != held) dropped_lines_on_disk = 1;
    return 0;
  }
  if (verbose) report_number(this, "Loaded %d entries from current manifest file '", n, path, "'.");
  if (n > 100) report_number(this, "Checking %d files for updates...", n);
  entries_loaded = n;
  int kept = manifest.remove_missing_files(destination_path);
  if (kept != n && verbose)
    report_number(this, "Some files were deleted.  Only %d entries remain.", kept);
  entries_kept = kept;
  // Lines dropped at the load (damaged lines, records of files changed or gone) would stay
  // in the file until the next save, which may be far off when nothing needs an update:
  // the file is written again at once. This is no save of the run's, so a failure ends
  // nothing.
  if (kept != n || manifest.damaged_lines > 0) {
    dropped_lines_on_disk = 1;
    if (!save_manifest(nullptr)) report("Unable to save the manifest file without its dropped entries.");
  }
  return 1;
}

int norq_updater::load_exclude_manifest(const char* path) {
  int n = exclude_list.load_file(path);
  if (n < 0) return 0;
  if (verbose)
    report_number(this, "Loaded %d entries from current exclude manifest file '", n, path, "'.");
  return 1;
}

// ---------------------------------------------------------------------------
// Deciding

int norq_updater::compare_with_manifest(const norq_file_record* remote) {
  norq_file_record* local = manifest.find(remote);
  if (local == nullptr) {
    if (verbose)
      report_text(this, "File '", remote != nullptr ? remote->name : nullptr, "' missing, should update.");
    return 1;
  }
  if (local->size == remote->size && local->hash != nullptr && remote->hash != nullptr &&
      strcmp(local->hash, remote->hash) == 0 && strcmp(local->hash, norq_unknown_build_hash) != 0)
    return 0;
  if (verbose) {
    velk_fixed_string expected;
    expected.appendf("Expected %8d, ", remote->size);
    expected.append(remote->hash);
    report(expected.text);
    velk_fixed_string previous;
    previous.appendf("Previous %8d, ", local->size);
    previous.append(local->hash);
    previous.append(" - file '");
    previous.append(remote->name);
    previous.append("'");
    report(previous.text);
  }
  return 1;
}

int norq_updater::needs_update(const norq_file_record* remote) {
  if (compare_with_manifest(remote) == 0) return 0;
  if (filter_callback != nullptr && remote != nullptr) return filter_callback(remote->name, remote);
  return 1;
}

// The path of a listed name under the destination (the name alone when it is empty).
static void build_target_path(velk_fixed_string* target, const char* destination, const char* name) {
  if (destination != nullptr && destination[0] != '\0') {
    target->append(destination);
    target->append("/");
  }
  target->append(name);
}

// The run's own files lie in or beside the destination: a listed name that is one of them
// would replace the manifest, the file being downloaded or the lock that keeps a second
// launcher out; one shaped like the temporary file of a replacement of one of them would
// be swept as a leftover at the next start, and fetched again at every start.
int norq_updater::is_own_file(const char* target) {
  const char* own[] = {manifest_path, temporary_file, lock_file};
  for (const char* path : own)
    if (path != nullptr &&
        (velk_same_directory_entry(target, path) || velk_is_replacement_leftover_of(target, path)))
      return 1;
  return 0;
}

const char* norq_updater::record_refusal(const norq_file_record* record) {
  if (record == nullptr || !norq_file_name_is_safe(record->name)) return "' - unsafe file name.";
  if (!norq_file_record_fits_manifest(record)) return "' - the manifest cannot hold its record.";
  // Such an entry never matches (compare_with_manifest): the file would be fetched again
  // at every start.
  if (strcmp(record->hash, norq_unknown_build_hash) == 0)
    return "' - its hash is the updater's mark of an unfinished replacement.";
  velk_fixed_string target;
  build_target_path(&target, destination_path, record->name);
  if (is_own_file(target.text)) return "' - name of one of the updater's own files.";
  return nullptr;
}

// ---------------------------------------------------------------------------
// Downloading one file, progress and the manifest's save timer

void norq_updater::remove_temporary_file() {
  if (temporary_file != nullptr) velk_delete_file(temporary_file);
}

int norq_updater::download_file(const char* host, const char* root, const char* name, int max_body) {
  velk_fixed_string path;
  path.append(root);
  if (name == nullptr || name[0] != '/') path.append("/");
  path.append(name);
  if (verbose) report_text(this, "Starting download of file '", path.text, "'.");
  velk_http_downloader downloader;
  downloader.progress_callback = file_progress_callback;
  downloader.user = this;
  if (max_body >= 0) downloader.max_body = max_body;
  downloader.set_connection(host, 80, 0);
  int ok = downloader.download(host, path.text, temporary_file);
  if (!ok) remove_temporary_file();
  return ok;
}

int norq_updater::file_progress_callback(void* user, int received, int expected) {
  norq_updater* updater = static_cast<norq_updater*>(user);
  if (updater->per_file_progress_callback != nullptr)
    updater->per_file_progress_callback(updater->user, received, expected);
  if (received != expected) {
    updater->current_file_bytes = received;
    updater->report_progress();
  } else {
    updater->current_file_bytes = 0.0;
  }
  return 1;
}

int norq_updater::forward_file_progress(void* user, int received, int expected) {
  norq_updater* updater = static_cast<norq_updater*>(user);
  if (updater->per_file_progress_callback == nullptr) return 1;
  return updater->per_file_progress_callback(updater->user, received, expected);
}

void norq_updater::report_progress() {
  save_manifest_if_due();
  bytes_current = bytes_attempted + current_file_bytes;
  if (total_progress_callback != nullptr) total_progress_callback(user, bytes_current, bytes_total);
}

void norq_updater::reset_save_timer() {
  manifest_dirty = 0;
  last_save_time = now_seconds();
}

// Saves the manifest, with extra (a record the list does not hold) written first when it is
// given. 1 when the file holds it; the save timer starts again.
int norq_updater::save_manifest(const norq_file_record* extra) {
  if (manifest_path == nullptr || !manifest.save_file_with(manifest_path, extra)) return 0;
  reset_save_timer();
  dropped_lines_on_disk = 0;
  return 1;
}

// A manifest that cannot be written ends the process: the run must not go on replacing
// files that the manifest on disk would no longer describe. The process ends without
// running at-exit destructors, which could race the other threads still running.
void norq_updater::save_manifest_or_exit() {
  if (save_manifest(nullptr)) return;
  report("Error - unable to save manifest file.  Bailing out.");
  // A download waiting for its swap is given up too: on a full disk it holds the space.
  remove_temporary_file();
  fflush(nullptr);
  _exit(1);
}

void norq_updater::save_manifest_if_due() {
  int now = now_seconds();
  if (!manifest_dirty) {
    last_save_time = now;
    return;
  }
  if (now > last_save_time + 10) {
    if (verbose) report("Saving file manifest.");
    save_manifest_or_exit();
  }
}

void norq_updater::save_manifest_on_completion() {
  if (!manifest_dirty) return;
  if (verbose) report("Saving file manifest due to completion.");
  save_manifest_or_exit();
}

// ---------------------------------------------------------------------------
// The download loop

static void report_file_failure(norq_updater* updater, const char* name, const char* why) {
  report_text(updater, "Unable to update file '", name, why);
}

// Sets the manifest's entry for record's name to hash and size.
void norq_updater::set_entry(const norq_file_record* record, const char* hash, int size) {
  norq_file_record entry;
  entry.init();
  entry.name = record->name;
  entry.hash = const_cast<char*>(hash);
  entry.size = size;
  manifest.add_or_update(&entry);
}

// The save that makes the manifest on disk true of the old file and of the new one alike,
// so that whenever the process stops it names no build beside another build's bytes:
//  - same size: the entry names no build (the next run fetches the file again);
//  - another size: the new entry stands beside the old one, and a load keeps the one whose
//    size the file has;
//  - a new name, while the file may still hold lines dropped at the load (one of them could
//    name this file): the file is written without them.
// 1 when no save was needed or it went through; 0 when it failed, with the manifest in
// memory as before.
int norq_updater::save_before_rename(const norq_file_record* record, norq_file_record* previous) {
  if (previous == nullptr) return dropped_lines_on_disk ? save_manifest(nullptr) : 1;
  if (previous->size != record->size) return save_manifest(record);
  velk_fixed_string previous_hash;
  previous_hash.append(previous->hash);
  set_entry(record, norq_unknown_build_hash, record->size);
  if (save_manifest(nullptr)) return 1;
  set_entry(record, previous_hash.text, record->size);
  return 0;
}

// Puts the complete download in the temporary file in place of target and records it.
// The save before the rename is part of this file's install: when it fails, the file is
// not installed and the run goes on. From that save to the record of the placed file the
// work is on the disk only, and the end of the process waits for it.
void norq_updater::install_download(const norq_file_record* record, const char* target) {
  velk_disk_work_begin();
  norq_file_record* previous = manifest.find(record);
  velk_fixed_string previous_hash;
  if (previous != nullptr) previous_hash.append(previous->hash);
  int installed = 0;
  if (!save_before_rename(record, previous)) {
    report_file_failure(this, record->name, "' - unable to save manifest file.");
    ++other_failures;
    remove_temporary_file();
  } else {
    // The download is synced, renamed over the old file in one step (there is no moment
    // without a file) and the folder synced.
    int placed = velk_place_file(temporary_file, target);
    if (placed != 0) {
      // In place. When the folder's sync failed a power cut might still bring the old file
      // back: the entry then names no build (the next run fetches the file again).
      if (placed == 1) manifest.add_or_update(record);
      else set_entry(record, norq_unknown_build_hash, record->size);
      ++files_updated;
      bytes_updated += record->size;
      installed = 1;
    } else {
      report_file_failure(this, record->name, "' - cannot write new version.");
      ++other_failures;
      // The old file stays: so does its entry (the save may have marked it).
      remove_temporary_file();
      if (previous != nullptr) set_entry(record, previous_hash.text, previous->size);
    }
    manifest_dirty = 1;
  }
  // A process that is ending records the placed file before it goes.
  if (velk_process_ending() && manifest_dirty) save_manifest(nullptr);
  velk_disk_work_end();
  if (installed) report_progress();
}

int norq_updater::download_files(const char* host, const char* root, velk_pointer_list* records) {
  if (temporary_file == nullptr) {
    report("No temporary download filename set.");
    return 1;
  }
  if (!check_temporary_file()) {
    report("Temporary file unwriteable.");
    return 5;
  }
  if (destination_path == nullptr) {
    report("No destination path set to store downloaded files.");
    return 2;
  }
  if (!velk_create_and_check_writeable_directory(destination_path, 0700, nullptr)) {
    report("Download base path appears to be unwriteable.");
    return 5;
  }

  int count = records != nullptr ? records->count : 0;
  for (int i = 0; i < count; ++i)
    bytes_total += static_cast<norq_file_record*>(records->items[i])->size;
  files_to_update = count;
  reset_save_timer();

  for (int i = 0; i < count; ++i) {
    const norq_file_record* record = static_cast<norq_file_record*>(records->items[i]);
    const char* name = record->name;

    // A name from the server is joined to the destination only when it stays inside it,
    // is none of the run's own files, and the manifest can record it.
    const char* refusal = record_refusal(record);
    if (refusal != nullptr) {
      report_file_failure(this, name, refusal);
      ++other_failures;
      continue;
    }

    velk_fixed_string target;
    build_target_path(&target, destination_path, name);

    if (verbose) report_text(this, "Updating file '", name, "'.");

    if (!velk_recursive_mkdir(target.text, 0700, nullptr)) {
      report_file_failure(this, name, "' - cannot create directory.");
      ++other_failures;
      continue;
    }

    int ok = download_file(host, root, name, record->size);
    bytes_attempted += record->size;
    if (verbose) {
      velk_fixed_string message;
      message.appendf("Received %10.0f / %10.0f bytes.", bytes_attempted, bytes_total);
      report(message.text);
    }

    // Only a file of the listed size is put in place: a body cut short or of another
    // size is a failed download, and the old file and its entry stay.
    velk_file_info info;
    if (ok && !(velk_filename_get_file_info(temporary_file, &info) && info.is_regular_file &&
                info.size == static_cast<int64_t>(record->size))) {
      ok = 0;
      remove_temporary_file();
    }

    if (!ok) {
      report_file_failure(this, name, "' - download failed.");
      ++download_failures;
    } else {
      install_download(record, target.text);
    }

    if (delay_ms > 0) velk_sleep_ms(delay_ms);
  }

  save_manifest_on_completion();
  return 0;
}

// ---------------------------------------------------------------------------
// The library's own complete run

int norq_updater::update(const char* host, const char* root, const char* list_name) {
  if (manifest_path == nullptr) {
    report("No manifest filename set.");
    return 3;
  }
  if (temporary_file == nullptr) {
    report("No temporary download filename set.");
    return 1;
  }
  if (destination_path == nullptr) {
    report("No destination path set to store downloaded files.");
    return 2;
  }

  http_fetch_remote_manifest_data fetcher;
  fetcher.progress_callback = forward_file_progress;
  fetcher.user = this;

  velk_fixed_string path;
  path.append(root);
  path.append("/");
  path.append(list_name);

  int n = fetcher.fetch(host, 80, 0, path.text);
  if (n < 0) {
    report_text(this, "Error fetching update file '", list_name,
                "' from remote server, aborting update.");
    return 4;
  }
  records_retrieved = n;
  if (verbose) report_number(this, "Retrieved %d records from remote server.", n);

  velk_pointer_list selected;
  for (norq_file_record* record = fetcher.head; record != nullptr; record = record->next) {
    const char* refusal = nullptr;
    if (exclude_list.contains(record)) {
      report_text(this, "Skipping file '", record->name, "'.");
      ++files_skipped;
    } else if ((refusal = record_refusal(record)) != nullptr) {
      report_text(this, "Skipping file '", record->name, refusal);
      ++other_failures;
    } else if (needs_update(record)) {
      selected.append(record);
    }
  }

  files_to_update = selected.count;
  if (selected.count == 0) {
    if (verbose) report("Everything appears to be up to date already.");
    return 0;
  }
  if (selected.count == 1) {
    report("One file to update.");
  } else {
    report_number(this, "%d files to update.", selected.count);
  }
  return download_files(host, root, &selected);
}
