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

// A file that replaces its target whole or not at all. Everything is written to a new
// temporary file beside the target (its name followed by a dot and six random characters,
// mode 0600); commit flushes it to the disk and renames it over the target, which the
// system does in one step. Until then the target is untouched; a replacement that fails
// or is given up removes its temporary file. The failing call leaves errno set.
class velk_replacement_file {
public:
  FILE* file;                    // the open temporary file, or NULL
  int failed;                    // a write failed; commit fails then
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
  // Flushes, syncs and closes the temporary file, each step checked, then renames it over
  // the target. 1 when the target now holds everything written; 0 otherwise, with the
  // target as it was and the temporary file removed.
  int commit();
  // Closes and removes the temporary file; the target stays as it was.
  void give_up();
};

#endif
