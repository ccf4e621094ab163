// Shared by the LD_PRELOAD shims that wrap rename: the real rename and the suffix test.
#ifndef RENAME_SHIM_H
#define RENAME_SHIM_H

#include <dlfcn.h>

#include <cstring>

// 1 when text ends in suffix.
static inline bool ends_with(const char* text, const char* suffix) {
  size_t length = strlen(text), suffix_length = strlen(suffix);
  return length >= suffix_length && strcmp(text + length - suffix_length, suffix) == 0;
}

// The C library's rename, which the shim's own rename hides.
static inline int real_rename(const char* from, const char* to) {
  using rename_function = int (*)(const char*, const char*);
  static rename_function real = reinterpret_cast<rename_function>(dlsym(RTLD_NEXT, "rename"));
  return real(from, to);
}

#endif
