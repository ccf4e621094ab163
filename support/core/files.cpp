// Files, directories and lock files.
#include "velk_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk_random.h"

char* velk_get_working_directory(char* buffer, int size) {
  if (size < 1) {
    errno = EINVAL;
    return nullptr;
  }
  return getcwd(buffer, static_cast<size_t>(size));
}

int velk_change_directory(const char* path) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  return chdir(path);
}

int velk_delete_file(const char* path) {
  if (path == nullptr) {
    errno = EFAULT;
    return -1;
  }
  return unlink(path);
}

static bool is_separator(char c) { return c == '/' || c == '\\'; }

int velk_recursive_mkdir(const char* path, int mode, velk_fixed_string* failed_path) {
  if (path == nullptr) {
    hook_debug_print("Error in velk_recursive_mkdir(), NULL path.", VELK_MSG_MISUSE,
                     VELK_CAT_UTILITIES);
    return 0;
  }
  velk_fixed_string working;
  const char* p = path;
  if (is_separator(*p)) {
    working.append("/");
    ++p;
  }
  velk_fixed_string component;
  for (;;) {
    if (*p == '\0') return 1;
    if (is_separator(*p)) {
      ++p;
      continue;
    }
    component.clear();
    while (*p != '\0' && !is_separator(*p)) component.add_char(*p++);
    // The last component is a file name unless a separator follows it.
    if (*p == '\0') return 1;
    working.append(component.text);
    if (mkdir(working.text, static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
      if (failed_path != nullptr) failed_path->append(working.text);
      return 0;
    }
    working.append("/");
    ++p;
  }
}

int velk_create_and_check_writeable_directory(const char* path, int mode,
                                              velk_fixed_string* failed_path) {
  if (path == nullptr) {
    hook_debug_print("Error in velk_create_and_check_writeable_directory(), NULL path.",
                     VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
    return 0;
  }
  velk_fixed_string probe;
  if (path[0] != '\0') {
    probe.append(path);
    probe.append("/");
    if (!velk_recursive_mkdir(probe.text, mode, failed_path)) return 0;
  }
  probe.append("xx");
  append_random_base32(&probe, 6);
  probe.append(".qqq");
  FILE* file = fopen(probe.text, "wb");
  if (file == nullptr) {
    if (failed_path != nullptr) failed_path->append(probe.text);
    return 0;
  }
  fclose(file);
  unlink(probe.text);
  return 1;
}

int velk_lock_file(const char* path) {
  if (path == nullptr) return -1;
  int fd = open(path, O_RDWR | O_CREAT, 0600);
  if (fd < 0) return -1;
  // A fresh descriptor stands at offset 0: length 0 covers the whole file and its growth.
  if (lockf(fd, F_TLOCK, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int velk_unlock_file(int descriptor) {
  if (descriptor < 0) return 0;
  // Unlock the range that velk_lock_file locked, whatever the file offset is now.
  int result = 0;
  if (lseek(descriptor, 0, SEEK_SET) == 0 && lockf(descriptor, F_ULOCK, 0) == 0) result = 1;
  close(descriptor);
  return result;
}

int velk_file_exists(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 ? 1 : 0;
}

int velk_is_directory(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int velk_is_regular_file(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int velk_filename_get_file_info(const char* path, velk_file_info* info) {
  if (info == nullptr) {
    hook_debug_print("Error in velk_filename_get_file_info(), NULL dest.", VELK_MSG_MISUSE,
                     VELK_CAT_UTILITIES);
    return 0;
  }
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return 0;
  info->size = static_cast<int64_t>(st.st_size);
  info->mtime = static_cast<int>(st.st_mtime);
  if (S_ISREG(st.st_mode)) {
    info->is_regular_file = 1;
    info->is_directory = 0;
  } else {
    info->is_regular_file = 0;
    info->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
  }
  return 1;
}

// Splits path into the folder that holds its last component (into folder) and that
// component (the result, pointing into path). NULL when there is no last component.
static const char* split_last_component(const char* path, velk_fixed_string* folder) {
  if (path == nullptr) return nullptr;
  size_t end = strlen(path);
  while (end > 0 && path[end - 1] == '/') --end;  // "x/" names x
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  size_t length = end - start;
  if (length == 0 || (length == 1 && path[start] == '.') ||
      (length == 2 && path[start] == '.' && path[start + 1] == '.'))
    return nullptr;
  if (start > static_cast<size_t>(velk_fixed_string::capacity - 2)) return nullptr;
  folder->clear();
  if (start == 0) {
    folder->append(".");
  } else {
    for (size_t i = 0; i < start; ++i) folder->add_char(path[i]);
  }
  return path + start;
}

// Length of the component at p (up to '/' or the end).
static size_t component_length(const char* p) {
  size_t n = 0;
  while (p[n] != '\0' && p[n] != '/') ++n;
  return n;
}

// 1 when both paths name the same folder (by device and inode).
static int same_folder(const char* a, const char* b) {
  struct stat st_a, st_b;
  if (stat(a, &st_a) != 0 || stat(b, &st_b) != 0) return 0;
  return st_a.st_dev == st_b.st_dev && st_a.st_ino == st_b.st_ino ? 1 : 0;
}

int velk_same_directory_entry(const char* a, const char* b) {
  velk_fixed_string folder_a, folder_b;
  const char* name_a = split_last_component(a, &folder_a);
  const char* name_b = split_last_component(b, &folder_b);
  if (name_a == nullptr || name_b == nullptr) return 0;
  size_t length = component_length(name_a);
  if (component_length(name_b) != length || memcmp(name_a, name_b, length) != 0) return 0;
  return same_folder(folder_a.text, folder_b.text);
}

// ---------------------------------------------------------------------------
// Disk work and the end of the process

static std::atomic<int> disk_work_count(0);
static std::atomic<int> process_ending(0);
static thread_local int disk_work_depth = 0;

static void sleep_a_while(long milliseconds) {
  struct timespec pause = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

void velk_disk_work_begin() {
  if (disk_work_depth++ > 0) return;
  disk_work_count.fetch_add(1, std::memory_order_seq_cst);
  if (!process_ending.load(std::memory_order_seq_cst)) return;
  // Too late: the ending thread may no longer wait for this one.
  disk_work_count.fetch_sub(1, std::memory_order_seq_cst);
  for (;;) sleep_a_while(1000);
}

void velk_disk_work_end() {
  if (disk_work_depth <= 0) return;
  if (--disk_work_depth == 0) disk_work_count.fetch_sub(1, std::memory_order_seq_cst);
}

void velk_end_disk_work() {
  process_ending.store(1, std::memory_order_seq_cst);
  while (disk_work_count.load(std::memory_order_seq_cst) > 0) sleep_a_while(5);
}

int velk_process_ending() { return process_ending.load(std::memory_order_seq_cst); }

// Holds disk work for as long as it lives.
struct disk_work_scope {
  disk_work_scope() { velk_disk_work_begin(); }
  ~disk_work_scope() { velk_disk_work_end(); }
  disk_work_scope(const disk_work_scope&) = delete;
  disk_work_scope& operator=(const disk_work_scope&) = delete;
};

int velk_sync_folder_of(const char* path) {
  velk_fixed_string folder;
  if (split_last_component(path, &folder) == nullptr) {
    errno = EINVAL;
    return 0;
  }
  int fd = ::open(folder.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  // Some file systems (shared folders of virtual machines, some network and FUSE mounts)
  // cannot sync a folder at all: there is nothing more to do for it, as with a sync that
  // went through.
  if (!ok && (saved == EINVAL || saved == ENOTSUP || saved == EOPNOTSUPP)) ok = 1;
  errno = saved;
  return ok ? 1 : 0;
}

// Renames from over to, then syncs the folder: 1, 0 (the rename failed) or -1 (renamed,
// the folder's sync failed).
static int rename_and_sync_folder(const char* from, const char* to) {
  if (rename(from, to) != 0) return 0;
  return velk_sync_folder_of(to) ? 1 : -1;
}

// The file is in place, only its folder's sync failed: worth a warning, not a failure.
static void warn_folder_not_synced(const char* function, const char* path, int error) {
  velk_fixed_string message;
  message.append("Warning in ");
  message.append(function);
  message.append("(), '");
  message.append(path);
  message.append("' is in place, but its folder could not be synced: ");
  message.append(strerror(error));
  message.append(".");
  hook_debug_print(message.text, VELK_MSG_WARNING, VELK_CAT_UTILITIES);
}

int velk_place_file(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) {
    errno = EFAULT;
    return 0;
  }
  disk_work_scope work;
  int fd = ::open(source, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int synced = fsync(fd) == 0;
  int saved = errno;
  close(fd);
  if (!synced) {
    errno = saved;
    return 0;
  }
  int placed = rename_and_sync_folder(source, target);
  if (placed < 0) {
    saved = errno;
    warn_folder_not_synced("velk_place_file", target, saved);
    errno = saved;
  }
  return placed;
}

// 1 when the component at entry (up to '/' or the end) has the form of a temporary file
// of the replacement of the component at name: that name, a dot and six characters of
// [A-Za-z0-9] (what mkostemp puts in place of "XXXXXX").
static int is_leftover_name(const char* entry, const char* name) {
  size_t name_length = component_length(name);
  if (component_length(entry) != name_length + 7 || memcmp(entry, name, name_length) != 0 ||
      entry[name_length] != '.')
    return 0;
  for (size_t i = name_length + 1; i < name_length + 7; ++i) {
    char c = entry[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return 0;
  }
  return 1;
}

int velk_is_replacement_leftover_of(const char* path, const char* target_path) {
  velk_fixed_string folder_a, folder_b;
  const char* name_a = split_last_component(path, &folder_a);
  const char* name_b = split_last_component(target_path, &folder_b);
  if (name_a == nullptr || name_b == nullptr || !is_leftover_name(name_a, name_b)) return 0;
  return same_folder(folder_a.text, folder_b.text);
}

int velk_remove_replacement_leftovers(const char* target_path) {
  velk_fixed_string folder;
  const char* name = split_last_component(target_path, &folder);
  if (name == nullptr) return -1;
  DIR* dir = opendir(folder.text);
  if (dir == nullptr) return -1;
  int removed = 0;
  while (struct dirent* entry = readdir(dir)) {
    const char* e = entry->d_name;
    if (!is_leftover_name(e, name)) continue;
    velk_fixed_string path;
    path.append(folder.text);
    path.append("/");
    path.append(e);
    struct stat st;
    if (path.length < velk_fixed_string::capacity && lstat(path.text, &st) == 0 &&
        S_ISREG(st.st_mode) && unlink(path.text) == 0)
      ++removed;
  }
  closedir(dir);
  return removed;
}

// ---------------------------------------------------------------------------
// Replacement files

velk_replacement_file::velk_replacement_file()
    : file(nullptr), failed(0), in_disk_work(0), rename_failed(0) {}

velk_replacement_file::~velk_replacement_file() { give_up(); }

int velk_replacement_file::open(const char* target_path) {
  give_up();
  velk_disk_work_begin();
  in_disk_work = 1;
  failed = 0;
  target.clear();
  target.append(target_path);
  temporary.clear();
  temporary.append(target.text);
  temporary.append(".XXXXXX");
  // A cut path would name another file.
  if (target_path == nullptr || target.length >= velk_fixed_string::capacity ||
      temporary.length >= velk_fixed_string::capacity) {
    temporary.clear();
    give_up();
    errno = ENAMETOOLONG;
    return 0;
  }
  int fd = mkostemp(temporary.text, O_CLOEXEC);
  if (fd < 0) {
    int saved = errno;
    temporary.clear();
    give_up();
    errno = saved;
    return 0;
  }
  file = fdopen(fd, "wb");
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    give_up();
    errno = saved;
    return 0;
  }
  return 1;
}

int velk_replacement_file::write(const char* text) {
  if (file == nullptr || text == nullptr) failed = 1;
  if (failed) return 0;
  size_t length = strlen(text);
  if (fwrite(text, 1, length, file) != length) failed = 1;
  return failed ? 0 : 1;
}

int velk_replacement_file::print(const char* format, ...) {
  if (file == nullptr || format == nullptr) failed = 1;
  if (failed) return 0;
  va_list args;
  va_start(args, format);
  if (vfprintf(file, format, args) < 0) failed = 1;
  va_end(args);
  return failed ? 0 : 1;
}

int velk_replacement_file::commit() {
  rename_failed = 0;
  if (file == nullptr) {
    give_up();
    return 0;
  }
  int ok = !failed && !ferror(file);
  if (ok && fflush(file) != 0) ok = 0;
  if (ok && fsync(fileno(file)) != 0) ok = 0;
  int saved = errno;
  if (fclose(file) != 0 && ok) {
    ok = 0;
    saved = errno;
  }
  file = nullptr;
  if (ok) {
    int placed = rename_and_sync_folder(temporary.text, target.text);
    saved = errno;
    if (placed != 0) temporary.clear();  // renamed: nothing left to remove
    // Renamed, the target holds everything written: a folder that could not be synced
    // after that is only a warning.
    if (placed < 0) warn_folder_not_synced("velk_replacement_file::commit", target.text, saved);
    ok = placed != 0;
    rename_failed = placed == 0;
  }
  give_up();
  errno = saved;
  return ok;
}

void velk_replacement_file::give_up() {
  if (file != nullptr) {
    fclose(file);
    file = nullptr;
  }
  if (temporary.text[0] != '\0') {
    int saved = errno;
    unlink(temporary.text);
    errno = saved;
    temporary.clear();
  }
  if (in_disk_work) {
    in_disk_work = 0;
    velk_disk_work_end();
  }
}
