// Files, directories and lock files: thin wrappers over the file system calls.
#ifndef VELK_FILES_H
#define VELK_FILES_H

#include <cstdint>
#include <cstdio>

#include "velk.h"

// Result of a file query.
struct velk_file_info {
  int is_directory;     // 1 for a directory
  int is_regular_file;  // 1 for a regular file
  int64_t size;         // bytes
  int mtime;            // last modification, seconds since the epoch
};

// getcwd; a size below 1 gives NULL (EINVAL) without calling it.
char* velk_get_working_directory(char* buffer, int size);
// chdir, result passed through.
int velk_change_directory(const char* path);
// unlink, result passed through.
int velk_delete_file(const char* path);

// Creates every directory of path that a separator ('/' or '\\') follows; an existing
// entry counts as created. 1 on success; 0 on failure, with the path that could not be
// created appended to failed_path when one is given.
int velk_recursive_mkdir(const char* path, int mode, velk_fixed_string* failed_path);
// Creates path with all its parents and proves that a file can be created in it with a
// probe file that is deleted at once. 1 or 0; failed_path as above (or the probe path).
int velk_create_and_check_writeable_directory(const char* path, int mode,
                                              velk_fixed_string* failed_path);

// Opens (creating with mode 0600) and takes a non-blocking exclusive lockf lock on the
// whole file. The descriptor, or -1 when the file cannot be opened or the lock is held
// by another process. Locks belong to the process: closing any descriptor of the file
// in this process releases it.
int velk_lock_file(const char* path);
// Releases the lock and closes the descriptor. 1 when the unlock succeeded; 0 for a
// negative descriptor or a failed unlock.
int velk_unlock_file(int descriptor);

int velk_file_exists(const char* path);
int velk_is_directory(const char* path);
int velk_is_regular_file(const char* path);
// Fills info from the file status of path (symbolic links followed); 1 or 0, and info
// stays untouched on failure.
int velk_filename_get_file_info(const char* path, velk_file_info* info);

// 1 when both paths name the same directory entry: the same last component in the same
// directory (compared by device and inode, so "dir/./x", "dir//x" and a path through a
// symbolic link to dir all name dir/x). A path without a last component ("", ".", "..",
// "/") names no entry. 0 when a directory cannot be queried.
int velk_same_directory_entry(const char* a, const char* b);

// Disk work that the end of the process must not cut: a file being written beside its
// target and renamed over it, a download being put in place, each with its syncs. Such
// work is bounded by the disk, not by the network.
//   velk_disk_work_begin    enters disk work; a thread that is not inside disk work
//                           already and finds the end of the process announced is parked
//                           for good (sleeps and never returns: the process is ending)
//   velk_disk_work_end      leaves it (one end for each begin)
//   velk_end_disk_work      announces the end of the process, then waits without limit
//                           until no thread is inside disk work; no new disk work starts
//                           afterwards
//   velk_process_ending     1 once the end has been announced
// Either the thread that enters sees the announcement or the announcing thread sees it
// inside: the count and the flag are sequentially consistent.
void velk_disk_work_begin();
void velk_disk_work_end();
void velk_end_disk_work();
int velk_process_ending();

// Syncs the folder that holds path's last component, so that a rename into it is on the
// disk. 1 or 0 (errno set). A file system that cannot sync a folder at all (EINVAL,
// ENOTSUP or EOPNOTSUPP from fsync) counts as synced: 1.
int velk_sync_folder_of(const char* path);

// Puts the finished file source in place of target: syncs source, renames it over target
// (in one step, never without a file) and syncs the folder, inside disk work. 1 when all
// went through; 0 when the sync or the rename failed, with target untouched and source
// still there; -1 when only the folder's sync failed: target then holds the new file, which
// a power cut might still undo (reported as a warning). errno is set on failure.
int velk_place_file(const char* source, const char* target);

// Removes what interrupted replacements of target left in its folder: entries named
// target's last component, a dot and six characters of [A-Za-z0-9] (the form of the
// temporary files below) that are regular files. The number removed, or -1 when the
// folder cannot be read. Only the run that owns the folder may call it.
int velk_remove_replacement_leftovers(const char* target_path);

// 1 when path names an entry of that form beside target (in the same folder, compared as
// velk_same_directory_entry compares folders): one that velk_remove_replacement_leftovers
// (target) would remove once it is a regular file. 0 otherwise, and when a folder cannot
// be queried.
int velk_is_replacement_leftover_of(const char* path, const char* target_path);

// A file that replaces its target whole or not at all. Everything is written to a new
// temporary file beside the target (its name followed by a dot and six random characters,
// mode 0600); commit flushes and syncs it, renames it over the target, which the system
// does in one step, and syncs the folder. Until the rename the target is untouched; a
// replacement that fails before it, or is given up, removes its temporary file. From open
// to commit or give_up the replacement is disk work (see velk_disk_work_begin: open may
// park the thread for good when the process is ending). The failing call leaves errno set.
// A folder that cannot be synced after the rename is reported as a warning (class 64): the
// replacement itself went through.
class velk_replacement_file {
public:
  FILE* file;                    // the open temporary file, or NULL
  int failed;                    // a write failed; commit fails then
  int in_disk_work;              // between open and commit or give_up
  int rename_failed;             // the last commit failed at the rename itself
  velk_fixed_string target;
  velk_fixed_string temporary;

  velk_replacement_file();
  ~velk_replacement_file();  // gives up an uncommitted temporary file
  velk_replacement_file(const velk_replacement_file&) = delete;
  velk_replacement_file& operator=(const velk_replacement_file&) = delete;

  // Creates the temporary file for target_path. 1 or 0.
  int open(const char* target_path);
  // Checked writes: 1 while every write so far has succeeded, else 0.
  int write(const char* text);
  int print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Flushes, syncs and closes the temporary file, renames it over the target and syncs
  // the folder, each step checked. 1 when the rename went through: the target holds
  // everything written (when the folder's sync failed, which is only warned about, a power
  // cut might still bring the old content back). 0 when a step up to the rename failed:
  // the target is as it was and the temporary file removed.
  int commit();
  // Closes and removes the temporary file; the target stays as it was.
  void give_up();
};

#endif
