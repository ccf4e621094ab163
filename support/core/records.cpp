// Text record files and the extra-description records.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "velk.h"
#include "velk_records.h"
#include "velk_words.h"

enum { record_text_buffer = 16384 };

static void record_report(const char* text) { hook_debug_print(text, VELK_MSG_ERROR, VELK_CAT_UTILITIES); }

// The two messages of a reader whose buffer was filled: the warning, then the text kept.
static void report_overflow(const char* warning, const char* kept) {
  record_report(warning);
  record_report(kept);
}

static bool ends_line(int c) { return c == '\n' || c == '\r' || c == EOF; }

// Terminates what was stored; a buffer of no bytes is never written.
static void terminate(char* buf, int size, int stored) {
  if (size >= 1) buf[stored] = '\0';
}

// Reads and drops characters up to and including the next '#'; 0 at the end of the stream.
static int skip_to_hash(FILE* f) {
  for (;;) {
    int c = fgetc(f);
    if (c == EOF) return 0;
    if (c == '#') return 1;
  }
}

// ---------------------------------------------------------------------------
// The extra_desc pool. A record is 48 bytes here, so one 65536-byte batch holds 1365 of
// them. A free record holds the pointer-sized link to the next free one in its first
// bytes (over num0 and num1); records are never returned to the system.
velk_bulk_pool extra_desc_pool = {nullptr, "struct extra_desc", 65536, static_cast<int>(sizeof(extra_desc))};

extra_desc* extra_desc_alloc() {
  if (extra_desc_pool.free_list == nullptr) extra_desc_pool.refill();
  void* object = extra_desc_pool.free_list;
  void* next;
  memcpy(&next, object, sizeof(next));
  extra_desc_pool.free_list = next;
  return new (object) extra_desc();
}

void extra_desc_free(extra_desc* d) {
  if (d == nullptr) return;
  hook_free_string(&d->s_text);
  hook_free_string(&d->l_text);
  hook_free_string(&d->a_text);
  void* head = extra_desc_pool.free_list;
  memcpy(static_cast<void*>(d), &head, sizeof(head));
  extra_desc_pool.free_list = d;
}

void extra_desc_free_list(extra_desc** list) {
  if (list == nullptr) return;
  extra_desc* d = *list;
  *list = nullptr;
  while (d != nullptr) {
    extra_desc* next = d->next;
    extra_desc_free(d);
    d = next;
  }
}

void extra_desc_copy_list(extra_desc** dst, const extra_desc* src) {
  if (dst == nullptr) return;
  // The copy is built before the old list goes, so a list copied onto itself survives.
  extra_desc* copy = nullptr;
  extra_desc* tail = nullptr;
  for (const extra_desc* s = src; s != nullptr; s = s->next) {
    extra_desc* d = extra_desc_alloc();
    d->num0 = s->num0;
    d->num1 = s->num1;
    d->num2 = s->num2;
    d->num3 = s->num3;
    d->s_text = hook_strdup(s->s_text);
    d->l_text = hook_strdup(s->l_text);
    d->a_text = hook_strdup(s->a_text);
    if (tail == nullptr) copy = d;
    else tail->next = d;
    tail = d;
  }
  extra_desc_free_list(dst);
  *dst = copy;
}

void extra_desc_append(extra_desc** list, extra_desc* d) {
  if (list == nullptr) return;
  extra_desc** link = list;
  while (*link != nullptr) link = &(*link)->next;
  *link = d;
}

// ---------------------------------------------------------------------------
// Line and field readers

int fget_line(FILE* f, char* buf, int size) {
  int c = fgetc(f);
  if (c == EOF) return 0;
  int stored = 0;
  while (!ends_line(c) && c != '\0') {
    if (stored < size - 1) buf[stored++] = static_cast<char>(c);
    c = fgetc(f);
  }
  terminate(buf, size, stored);
  if (size >= 1 && stored == size - 1)
    report_overflow("Warning in fget_line(), string overflow.  String was:", buf);
  return stored + 1;
}

int fget_tag(FILE* f, char* tag, int size) {
  terminate(tag, size, 0);
  if (!skip_to_hash(f)) return 0;
  int stored = 0;
  for (;;) {
    int c = fgetc(f);
    if (ends_line(c) || c == ' ' || c == '\t') break;
    if (stored < size - 1) tag[stored++] = static_cast<char>(c);
  }
  terminate(tag, size, stored);
  if (size >= 1 && stored == size - 1)
    report_overflow("Warning in fget_tag(), string overflow.  String was:", tag);
  return stored + 1;
}

int fget_key_line(FILE* f, char* buf, int size) {
  if (!skip_to_hash(f)) return 0;
  if (size < 2) {
    fgetc(f);
    terminate(buf, size, 0);
    return 1;
  }
  int stored = 0;
  for (;;) {
    int c = fgetc(f);
    // A full buffer drops the character just read and leaves the rest of the line.
    if (ends_line(c) || stored == size - 1) break;
    buf[stored++] = static_cast<char>(c);
  }
  buf[stored] = '\0';
  return stored + 1;
}

int fget_long(FILE* f, char* buf, int size) {
  int c = fgetc(f);
  if (c == EOF) return 0;
  int stored = 0;
  while (c != EOF && c != ';' && c != '\0') {
    if (stored < size - 1) buf[stored++] = static_cast<char>(c);
    c = fgetc(f);
  }
  if (c != EOF) fgetc(f);  // the line feed behind the ';'
  terminate(buf, size, stored);
  if (size >= 1 && stored == size - 1)
    report_overflow("Warning in fget_long(), string overflow.  String was:", buf);
  return stored + 1;
}

int fget_semicolon_text(FILE* f, char* buf, int size) {
  fgetc(f);  // the blank behind the tag
  int stored = 0;
  while (stored < size - 1) {
    int c = fgetc(f);
    if (c == EOF || c == ';') break;
    buf[stored++] = static_cast<char>(c);
  }
  fgetc(f);
  terminate(buf, size, stored);
  return stored + 1;
}

int fget_tilde_text(FILE* f, char* buf, int size) {
  int limit = size - 3;
  int stored = 0;
  while (stored < limit) {
    int c = fgetc(f);
    if (c == EOF) break;
    if (c == '~') {
      int code = fgetc(f);
      if ((code >= 'A' && code <= 'Z') || code == '~') {
        // A colour code stays in the text; it may take the count one past the limit.
        buf[stored++] = '~';
        buf[stored++] = static_cast<char>(code);
        continue;
      }
      break;
    }
    buf[stored++] = static_cast<char>(c);
  }
  terminate(buf, size, stored);
  return stored + 1;
}

// One number of a row, read with fscanf after the row's end has been ruled out.
// Returns 1 with the number, 0 when none comes, EOF at the end of the stream.
static int scan_number(FILE* f, int* value) {
  long v = 0;
  int r = fscanf(f, "%20ld", &v);
  if (r != 1) return r;
  *value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
  return 1;
}

static int scan_number(FILE* f, double* value) { return fscanf(f, "%20lf", value); }

template <typename T>
static int read_block(FILE* f, T values[12], const char* eof_message) {
  for (int i = 0; i < 12; ++i) {
    int c = fgetc(f);
    int r = 0;
    if (c != '\r' && c != '\n') {
      ungetc(c, f);
      r = scan_number(f, &values[i]);
      if (r == EOF) record_report(eof_message);
    }
    if (r != 1) {
      for (int k = i; k < 12; ++k) values[k] = 0;
      return i;
    }
  }
  for (;;) {
    int c = fgetc(f);
    if (c == EOF || c == '\n' || c == '\0') break;
  }
  return 12;
}

int fget_block(FILE* f, int values[12]) {
  return read_block(f, values, "Error in fget_block(), EOF encountered.");
}

int fget_dblock(FILE* f, double values[12]) {
  return read_block(f, values, "Error in fget_dblock(), EOF encountered.");
}

// The first index of the row named by row_text, or -1 when the row lies outside count
// values. The row number is taken in full width, so a huge one never wraps into range.
static long row_start(const char* row_text, int count) {
  if (row_text == nullptr) return -1;
  long row = strtol(row_text, nullptr, 10);
  if (row < 0 || row > INT_MAX / 10) return -1;
  long start = row * 10;
  return start < count ? start : -1;
}

int fget_int_row(FILE* f, const char* row_text, int* values, int count) {
  int block[12];
  fget_block(f, block);
  long start = row_start(row_text, count);
  if (start < 0) return 0;
  for (int k = 0; k < 10 && start + k < count; ++k) values[start + k] = block[k];
  return 1;
}

int fget_char_row(FILE* f, const char* row_text, char* values, int count) {
  int block[12];
  fget_block(f, block);
  long start = row_start(row_text, count);
  if (start < 0) return 0;
  for (int k = 0; k < 10 && start + k < count; ++k)
    values[start + k] = static_cast<char>(static_cast<unsigned char>(block[k] & 0xFF));
  return 1;
}

template <typename T>
static void put_rows(FILE* f, const char* prefix, const T* values, int count) {
  if (prefix == nullptr) prefix = "";
  for (int i = 0; i < count; i += 10) {
    fprintf(f, "%s%d", prefix, i / 10);
    for (int k = i; k < count && k < i + 10; ++k) fprintf(f, " %d", static_cast<int>(values[k]));
    fprintf(f, "\n");
  }
  fprintf(f, "\n");
}

void fput_int_rows(FILE* f, const char* prefix, const int* values, int count) {
  put_rows(f, prefix, values, count);
}

void fput_char_rows(FILE* f, const char* prefix, const char* values, int count) {
  put_rows(f, prefix, reinterpret_cast<const signed char*>(values), count);
}

int string_has_prefix(const char* text, const char* prefix) {
  if (text == nullptr || prefix == nullptr) return 0;
  return strncmp(text, prefix, strlen(prefix)) == 0 ? 1 : 0;
}

int fget_line_has_prefix(FILE* f, const char* prefix) {
  // At the end of the stream fget_line stores nothing: that reads as an empty line.
  char line[2048] = "";
  fget_line(f, line, sizeof(line));
  return string_has_prefix(line, prefix);
}

// ---------------------------------------------------------------------------
// Extra-description lists

// The kinds of line of one record, in the order in which they must come.
enum extra_line_kind { kind_none = -1, kind_e = 0, kind_a = 1, kind_s = 2, kind_l = 3 };

static extra_line_kind first_text_kind(const extra_desc* d) {
  if (d->a_text != nullptr) return kind_a;
  if (d->s_text != nullptr) return kind_s;
  if (d->l_text != nullptr) return kind_l;
  return kind_none;
}

static extra_line_kind last_text_kind(const extra_desc* d) {
  if (d->l_text != nullptr) return kind_l;
  if (d->s_text != nullptr) return kind_s;
  if (d->a_text != nullptr) return kind_a;
  return kind_none;
}

void fput_extra_list(FILE* f, const extra_desc* list) {
  extra_line_kind previous_last = kind_none;
  for (const extra_desc* d = list; d != nullptr; d = d->next) {
    extra_line_kind first = first_text_kind(d);
    bool numbers = d->num0 != 0 || d->num1 != 0 || d->num2 != 0 || d->num3 != 0;
    // A record whose first line would follow the previous record's last line in the
    // order E, A, S, L would be read back as part of that record: it gets its "#E" line.
    bool would_merge = previous_last != kind_none && first > previous_last;
    if (first == kind_none || numbers || would_merge) {
      fprintf(f, "#E %d", d->num0);
      if (d->num3 != 0) fprintf(f, " %d %d %d", d->num1, d->num2, d->num3);
      else if (d->num2 != 0) fprintf(f, " %d %d", d->num1, d->num2);
      else if (d->num1 != 0) fprintf(f, " %d", d->num1);
      fprintf(f, "\n");
    }
    if (d->a_text != nullptr) fprintf(f, "#A %s\n", d->a_text);
    if (d->s_text != nullptr) fprintf(f, "#S %s\n", d->s_text);
    if (d->l_text != nullptr) fprintf(f, "#L %s;\n", d->l_text);
    previous_last = first == kind_none ? kind_e : last_text_kind(d);
  }
  fprintf(f, "#end\n");
}

static void replace_text(char** field, const char* text) {
  hook_free_string(field);
  *field = hook_strdup(text);
}

// Reads one text of a record into the field. When the stream ends before the text, the
// text is empty: the buffer still holds an earlier record's text, or was never filled.
static void read_record_text(FILE* f, int (*reader)(FILE*, char*, int), char* text, char** field) {
  if (reader(f, text, record_text_buffer) == 0) text[0] = '\0';
  replace_text(field, text);
}

// A new record linked at the tail of the list.
static extra_desc* append_new_record(extra_desc** list) {
  extra_desc* d = extra_desc_alloc();
  extra_desc_append(list, d);
  return d;
}

int fget_extra_list(FILE* f, extra_desc** list) {
  extra_desc_free_list(list);
  char tag[record_text_buffer];
  char text[record_text_buffer];
  int count = 0;
  extra_desc* current = nullptr;
  extra_line_kind last = kind_none;
  while (fget_tag(f, tag, record_text_buffer) != 0) {
    if (words_equal(tag, "end")) break;
    extra_line_kind kind;
    switch (tag[0]) {
      case 'E': kind = kind_e; break;
      case 'A': kind = kind_a; break;
      case 'S': kind = kind_s; break;
      case 'L': kind = kind_l; break;
      default: {
        // The tag may be 16383 characters long: the message is built with a bound.
        velk_fixed_string message;
        message.append("Error in fget_extra_list(), invalid tag '");
        message.append(tag);
        message.append("' found.");
        record_report(message.text);
        hook_file_format_error();
        return count;
      }
    }
    if (current == nullptr || kind == kind_e || kind <= last) {
      current = append_new_record(list);
      ++count;
    }
    last = kind;
    switch (kind) {
      case kind_e: {
        int numbers[12];
        fget_block(f, numbers);
        current->num0 = numbers[0];
        current->num1 = numbers[1];
        current->num2 = numbers[2];
        current->num3 = numbers[3];
        break;
      }
      case kind_a: read_record_text(f, fget_line, text, &current->a_text); break;
      case kind_s: read_record_text(f, fget_line, text, &current->s_text); break;
      default: read_record_text(f, fget_long, text, &current->l_text); break;
    }
  }
  return count;
}

void fget_key_value_list(FILE* f, extra_desc** list) {
  extra_desc_free_list(list);
  char text[record_text_buffer];
  while (fget_key_line(f, text, record_text_buffer) != 0 && !words_equal(text, "END")) {
    extra_desc* d = append_new_record(list);
    d->s_text = hook_strdup(text);
    fget_tilde_text(f, text, record_text_buffer);
    d->l_text = hook_strdup(text);
  }
}
