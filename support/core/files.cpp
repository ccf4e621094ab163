// Files, directories and lock files.
#include "velk_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
