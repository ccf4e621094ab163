// Hook functions: string copies, the log filter and the character dump.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velk.h"

// Progress messages need a level of 3 or more, other messages 1 or more; the character dump prints
// only above 1.
int velk_log_level = 1;
int hook_debug_print_enabled = 1;
int hook_debug_print_suppress_mask = 0;

// The buffer has the string's capacity, so vsnprintf cuts longer output before append sees it.
void velk_fixed_string::appendf(const char* format, ...) {
  char buffer[capacity];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  append(buffer);
}

char* hook_strdup(const char* s) {
  if (s == nullptr) return nullptr;
  return strdup(s);
}

void hook_free_string(char** p) {
  if (p != nullptr && *p != nullptr) {
    // The caller's pointer is cleared, so a second call on the same variable does nothing.
    free(*p);
    *p = nullptr;
  }
}

void hook_free_pointer(void** p) {
  if (p != nullptr && *p != nullptr) {
    free(*p);
    *p = nullptr;
  }
}

void hook_file_format_error() {}

void hook_dump_chars(const char* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Bytes outside printable ASCII become '.', except line feeds, which pass through.
    if (c != '\n' && (c < 0x20 || c > 0x7E)) c = '.';
    if (velk_log_level > 1) velk_debug_printf("%c", c);
  }
  // Every stream is flushed, even at a level that printed nothing.
  fflush(nullptr);
}

void hook_debug_print_on() { hook_debug_print_enabled = 1; }
void hook_debug_print_off() { hook_debug_print_enabled = 0; }
void hook_debug_print_mask(int mask) { hook_debug_print_suppress_mask = mask; }

void hook_debug_print(const char* text, int message_class, int /*category*/) {
  if (!hook_debug_print_enabled) return;
  // The category is never consulted; a message whose class bits are all masked is dropped.
  int remaining = message_class & ~hook_debug_print_suppress_mask;
  if (remaining == 0) return;
  // Any progress bit left raises the needed level to 3, so at the starting level 1 such a message
  // is dropped.
  int needed = (remaining & VELK_MSG_PROGRESS) ? 3 : 1;
  if (velk_log_level < needed) return;
  velk_debug_printf("%s\n", text);
}
