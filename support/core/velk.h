// Chief header of the support library core: the fixed-capacity string, the hook
// functions through which the library copies strings and reports, the message
// classes and categories, and the program-wide log printf.
#ifndef VELK_H
#define VELK_H

#include <cstdarg>
#include <cstddef>

// ---------------------------------------------------------------------------
// Message classes: every report carries exactly one of these bits.
enum velk_message_class_bits {
  VELK_MSG_RESOURCE = 1,        // allocation, socket, thread or TLS context set-up failed
  VELK_MSG_ERROR = 2,           // an operation failed
  VELK_MSG_MISUSE = 4,          // NULL arguments, wrong state, buffers too small
  VELK_MSG_HASH_CHAIN = 8,      // a hash bucket holding more than 50 entries
  VELK_MSG_GIVING_UP = 16,      // the program gives something up for good
  VELK_MSG_SHORT_HASH = 32,     // a manifest entry whose hash text is too short
  VELK_MSG_WARNING = 64,        // XML reader problems, malformed HTTP texts
  VELK_MSG_PROTOCOL = 128,      // connect, handshake, declaration and header warnings
  VELK_MSG_PROGRESS = 256,      // progress and debug
};
typedef int velk_message_class;

// Message categories: the component that reports.
enum velk_message_category_values {
  VELK_CAT_UTILITIES = 1,
  VELK_CAT_SOCKETS = 2,
  VELK_CAT_HTTP = 3,
  VELK_CAT_TLS = 5,
  VELK_CAT_XML = 6,
  VELK_CAT_THREADS = 7,
  VELK_CAT_ALLOCATOR = 9,
  VELK_CAT_LOG_SINK = 10,
  VELK_CAT_DOWNLOADER = 11,
  VELK_CAT_UPDATER = 12,
  VELK_CAT_DEBUG_LOGFILE = 80,
  VELK_CAT_CONFIG_DIR = 81,
};
typedef int velk_message_category;

// Process-wide verbosity: above 0 errors and user messages, above 1 information,
// above 2 trace lines and banners.
extern int velk_log_level;

// ---------------------------------------------------------------------------
// Text of fixed capacity: at most 5999 characters, always NUL-terminated.
// A length of 6000 is the cut mark: an append did not fit, and later appends add nothing.
struct velk_fixed_string {
  enum { capacity = 6000 };

  char text[capacity];
  int length;

  velk_fixed_string() : length(0) { text[0] = '\0'; }
  ~velk_fixed_string() {}
  velk_fixed_string(const velk_fixed_string&) = delete;
  velk_fixed_string& operator=(const velk_fixed_string&) = delete;

  void clear() {
    length = 0;
    text[0] = '\0';
  }

  // Appends under the cut rule; NULL appends "(null)".
  void append(const char* src) {
    int pos = length;
    if (pos > capacity - 1) {
      if (pos == capacity) text[capacity - 1] = '\0';
      return;
    }
    if (src == nullptr) src = "(null)";
    for (;;) {
      if (pos == capacity - 1) {
        // The next character would take the last slot: cut.
        if (*src != '\0') {
          text[capacity - 1] = '\0';
          length = capacity;
          return;
        }
        text[pos] = '\0';
        length = pos;
        return;
      }
      char c = *src++;
      text[pos] = c;
      if (c == '\0') {
        length = pos;
        return;
      }
      ++pos;
    }
  }

  // Appends one character while there is room; never sets the cut mark.
  void add_char(char c) {
    if (length <= capacity - 2) {
      text[length++] = c;
      text[length] = '\0';
    }
  }

  // Replaces the content with the first word of src (ends at NUL, blank, tab or line feed).
  void assign_first_word(const char* src) {
    length = 0;
    if (src != nullptr) {
      while (length < capacity - 1) {
        char c = src[length];
        if (c == '\0' || c == ' ' || c == '\t' || c == '\n') break;
        text[length++] = c;
      }
    }
    text[length] = '\0';
  }

  // Formats printf style into a local buffer and appends the result under the cut rule.
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// ---------------------------------------------------------------------------
// Hook functions: the library's only way to copy and free the strings it keeps
// and to report.
extern int hook_debug_print_enabled;
extern int hook_debug_print_suppress_mask;

char* hook_strdup(const char* s);
void hook_free_string(char** p);
void hook_free_pointer(void** p);
void hook_file_format_error();
void hook_dump_chars(const char* bytes, int count);
void hook_debug_print_on();
void hook_debug_print_off();
void hook_debug_print_mask(int mask);
// The log filter: prints text and a line feed when the class passes the gates.
void hook_debug_print(const char* text, int message_class, int category);

// ---------------------------------------------------------------------------
// The program-wide printf into the debug log (see velk_log.h for the log itself).
void velk_debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
