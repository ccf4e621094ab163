// The updater object: local manifest, exclude list, paths, callbacks, counters and the
// manifest's save timer, with the download loop and the library's own complete run.
#ifndef NORQ_UPDATER_H
#define NORQ_UPDATER_H

#include "norq_exclude_list.h"
#include "norq_manifest.h"
#include "velk_containers.h"
#include "velk_http_downloader.h"

typedef void (*norq_message_callback)(void* user, const char* text);
typedef void (*norq_total_progress_callback)(void* user, double bytes_done, double bytes_total);
// May refuse the update of a record that differs from the manifest: 0 refuses.
typedef int (*norq_filter_callback)(const char* name, const norq_file_record* record);

class norq_updater {
public:
  norq_exclude_list exclude_list;
  norq_file_manifest manifest;
  char* manifest_path;
  char* temporary_file;
  char* destination_path;
  char* lock_file;  // the lock file that guards the run, when the caller holds one
  int manifest_dirty;
  // The manifest file may still hold lines that the last load dropped (files changed or
  // gone, damaged lines): a new file is put in place only after a save has rewritten it.
  int dropped_lines_on_disk;
  int last_save_time;
  int verbose;
  int delay_ms;
  double current_file_bytes;
  void* user;
  velk_http_progress_callback per_file_progress_callback;
  norq_total_progress_callback total_progress_callback;
  norq_message_callback message_callback;
  norq_filter_callback filter_callback;
  int entries_loaded;
  int entries_kept;
  int records_retrieved;
  int files_skipped;
  int files_to_update;
  int files_updated;
  int download_failures;
  int other_failures;
  double bytes_total;
  double bytes_attempted;
  double bytes_current;
  double bytes_updated;

  norq_updater();
  ~norq_updater();
  norq_updater(const norq_updater&) = delete;
  norq_updater& operator=(const norq_updater&) = delete;

  // Stores a copy of path; 1 when it is (or can be made) a writeable directory.
  int set_destination_path(const char* path);
  int check_destination_path();
  // Stores a copy of path; then check_temporary_file.
  int set_temporary_file(const char* path);
  // Creates the parent directories and empties (or creates) the file; 1 or 0.
  int check_temporary_file();
  // Names the lock file of the run, which a listed name must never replace (a copy).
  void set_lock_file(const char* path);
  // Loads the manifest from path (kept as the save path) and drops the records whose
  // files are missing or of another size; when the load dropped any line (such a record,
  // or a damaged line, which the load reports and skips), the file is written again
  // without them (a failure is reported, and the run goes on). 0 when the file cannot be
  // opened or read: the records read before a failed read are kept, pruned the same way
  // (the file is then left as it is until the run saves the manifest).
  int load_manifest(const char* path);
  int load_exclude_manifest(const char* path);
  // 0 when the remote record matches the manifest (same size, same hash text, and not the
  // hash of an unfinished replacement), else 1.
  int compare_with_manifest(const norq_file_record* remote);
  // compare_with_manifest, then the filter when one is set.
  int needs_update(const norq_file_record* remote);
  // Why a listed record must not be downloaded, as the end of a message that follows the
  // quoted name: an unsafe name, a record that the manifest file cannot hold unchanged, a
  // record whose hash is norq_unknown_build_hash, or a name that is the run's manifest,
  // temporary or lock file or has the form of a replacement's temporary file beside one of
  // them. NULL when it may be.
  const char* record_refusal(const norq_file_record* record);
  // Fetches root/name from host (port 80) into the temporary file; 1 when it arrived.
  // A body of more than max_body bytes (when it is 0 or more) stops the download. A failed
  // download leaves no temporary file behind.
  int download_file(const char* host, const char* root, const char* name, int max_body = -1);
  void report(const char* text);
  void reset_save_timer();
  // Saves a dirty manifest more than 10 seconds after the last save or clean check.
  void save_manifest_if_due();
  void save_manifest_on_completion();
  void report_progress();

  static int file_progress_callback(void* user, int received, int expected);
  static int forward_file_progress(void* user, int received, int expected);

  // Downloads the records (the caller's) one by one and puts each in place.
  // 0 for a run that went through, 1, 2 or 5 for one that did not start.
  int download_files(const char* host, const char* root, velk_pointer_list* records);
  // Fetches root/list_name, skips excluded names and downloads what needs an update.
  // 0 for a run that went through, 1 to 5 for one that did not start.
  int update(const char* host, const char* root, const char* list_name);

private:
  int save_manifest(const norq_file_record* extra);
  void save_manifest_or_exit();
  void set_entry(const norq_file_record* record, const char* hash, int size);
  int save_before_rename(const norq_file_record* record, norq_file_record* previous);
  int is_own_file(const char* target);
  void remove_temporary_file();
  void install_download(const norq_file_record* record, const char* target);
};

#endif
