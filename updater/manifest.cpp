// File records, the manifest line parser and the local file manifest.
#include "norq_manifest.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "velk.h"
#include "velk_files.h"
#include "velk_words.h"

// ---------------------------------------------------------------------------
// File records

void norq_file_record::init() {
  name = nullptr;
  hash = nullptr;
  size = 0;
  next = nullptr;
}

void norq_file_record::clear() {
  hook_free_string(&name);
  hook_free_string(&hash);
}

void norq_file_record::set_hash(const char* text) {
  hook_free_string(&hash);
  hash = hook_strdup(text);
}

static void delete_record(norq_file_record* record) {
  record->clear();
  delete record;
}

// A record holding copies of name and hash, or NULL when memory ran out (nothing is kept).
static norq_file_record* new_record(const char* name, const char* hash, int size) {
  norq_file_record* record = new (std::nothrow) norq_file_record;
  if (record == nullptr) return nullptr;
  record->init();
  record->name = hook_strdup(name);
  record->hash = hook_strdup(hash);
  record->size = size;
  if ((name != nullptr && record->name == nullptr) || (hash != nullptr && record->hash == nullptr)) {
    delete_record(record);
    return nullptr;
  }
  return record;
}

// ---------------------------------------------------------------------------
// Manifest lines

static int is_hash_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

static int manifest_syntax_error(const char* what, const char* ending, const char* line) {
  velk_fixed_string message;
  message.append("Syntax error in ");
  message.append(what);
  message.append(ending);
  hook_debug_print(message.text, VELK_MSG_GIVING_UP, VELK_CAT_UPDATER);
  hook_debug_print(line, VELK_MSG_GIVING_UP, VELK_CAT_UPDATER);
  return 0;
}

int norq_parse_manifest_line(const char* what, const char* line, norq_file_record** out) {
  *out = nullptr;
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0' || *p == '#') return 1;

  for (int i = 0; i < 10; ++i) {
    if (!is_hash_char(p[i]))
      return manifest_syntax_error(what, " - bad or missing hash field for line:", line);
  }
  velk_fixed_string hash;
  hash.assign_first_word(p);

  const char* size_word = next_arg(p);
  int size = 0;
  if (size_word == nullptr || !parse_int_arg(size_word, &size))
    return manifest_syntax_error(what, " - bad or missing file size for line:", line);

  const char* name = next_arg(size_word);
  if (name == nullptr) return manifest_syntax_error(what, " - missing file name for line:", line);

  *out = new_record(name, hash.text, size);
  if (*out == nullptr) {
    hook_debug_print("Error in norq_parse_manifest_line(), unable to allocate record.", VELK_MSG_RESOURCE,
                     VELK_CAT_UPDATER);
    return -1;
  }
  return 1;
}

int norq_file_name_is_safe(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/' || name[0] == '\\') return 0;
  const char* component = name;
  for (const char* p = name;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - component == 2 && component[0] == '.' && component[1] == '.') return 0;
      if (*p == '\0') return 1;
      component = p + 1;
    }
  }
}

// ---------------------------------------------------------------------------
// The local file manifest

uint32_t norq_file_manifest::hash_record_name(void* record) {
  return velk_string_hash(static_cast<norq_file_record*>(record)->name);
}

uint32_t norq_file_manifest::hash_name(const void* name) {
  return velk_string_hash(static_cast<const char*>(name));
}

int norq_file_manifest::record_name_equals(void* record, const void* name) {
  const char* own = static_cast<norq_file_record*>(record)->name;
  return own != nullptr && strcmp(own, static_cast<const char*>(name)) == 0;
}

norq_file_manifest::norq_file_manifest()
    : head(nullptr), index(hash_record_name, hash_name, record_name_equals) {}

norq_file_manifest::~norq_file_manifest() { clear(); }

void norq_file_manifest::clear() {
  index.clear();
  while (head != nullptr) {
    norq_file_record* record = head;
    head = record->next;
    delete_record(record);
  }
}

// Reads the lines of a manifest file a block at a time, by the rules of the library's line
// reader: a line ends at a line feed, a carriage return, a NUL byte or the end of the
// file, and the character that ends it is consumed; a line that fills the buffer keeps
// its first size - 1 characters (the rest is dropped) and is reported like an overflow of
// that reader. Large manifests load several times faster than character by character.
namespace {
class manifest_line_reader {
public:
  explicit manifest_line_reader(FILE* f) : file(f), position(0), end(0) {}

  // 0 at the end of the file, else the number of characters stored plus 1.
  int read_line(char* buffer, int size) {
    int stored = 0;
    bool read_any = false;
    for (;;) {
      if (position == end && !refill()) break;
      const char* start = block + position;
      const char* stop = block + end;
      const char* p = start;
      while (p < stop && *p != '\n' && *p != '\r' && *p != '\0') ++p;
      read_any = true;
      int room = size - 1 - stored;
      int length = static_cast<int>(p - start);
      if (length > room) length = room;
      if (length > 0) {
        memcpy(buffer + stored, start, static_cast<size_t>(length));
        stored += length;
      }
      position = static_cast<size_t>(p - block);
      if (p < stop) {
        ++position;  // the line end
        break;
      }
    }
    if (!read_any) return 0;
    buffer[stored] = '\0';
    if (stored == size - 1) {
      hook_debug_print("Warning in fget_line(), string overflow.  String was:", VELK_MSG_ERROR,
                       VELK_CAT_UTILITIES);
      hook_debug_print(buffer, VELK_MSG_ERROR, VELK_CAT_UTILITIES);
    }
    return stored + 1;
  }

private:
  bool refill() {
    position = 0;
    end = fread(block, 1, sizeof(block), file);
    return end > 0;
  }

  FILE* file;
  size_t position;
  size_t end;
  char block[65536];
};
}  // namespace

int norq_file_manifest::load_file(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return -1;

  norq_file_record* tail = head;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;

  manifest_line_reader reader(f);
  char line[1024];
  int count = 0;
  while (reader.read_line(line, sizeof(line)) > 0) {
    norq_file_record* record;
    if (norq_parse_manifest_line("file manifest", line, &record) <= 0) {
      fclose(f);
      return -1;
    }
    if (record == nullptr) continue;
    if (tail == nullptr) {
      head = record;
    } else {
      tail->next = record;
    }
    tail = record;
    index.add(record);
    ++count;
  }
  fclose(f);
  return count;
}

norq_file_record* norq_file_manifest::find(const norq_file_record* wanted) {
  if (wanted == nullptr || wanted->name == nullptr) return nullptr;
  return static_cast<norq_file_record*>(index.find(wanted->name));
}

void norq_file_manifest::add_or_update(const norq_file_record* source) {
  norq_file_record* record = find(source);
  if (record != nullptr) {
    record->set_hash(source->hash);
    record->size = source->size;
    return;
  }
  record = new_record(source->name, source->hash, source->size);
  if (record == nullptr) {
    hook_debug_print("Error in norq_file_manifest::add_or_update(), unable to allocate record.",
                     VELK_MSG_RESOURCE, VELK_CAT_UPDATER);
    return;
  }
  record->next = head;
  head = record;
  index.add(record);
}

int norq_file_manifest::remove_missing_files(const char* base) {
  int kept = 0;
  norq_file_record** link = &head;
  while (*link != nullptr) {
    norq_file_record* record = *link;
    bool keep = true;
    if (record->name == nullptr || norq_file_name_is_safe(record->name)) {
      velk_fixed_string path;
      if (base != nullptr && base[0] != '\0') {
        path.append(base);
        path.append("/");
      }
      path.append(record->name);
      velk_file_info info;
      keep = velk_filename_get_file_info(path.text, &info) && info.is_regular_file &&
             info.size == static_cast<long long>(record->size);
    }
    if (keep) {
      ++kept;
      link = &record->next;
    } else {
      *link = record->next;
      index.remove(record);
      delete_record(record);
    }
  }
  return kept;
}

// The manifest's line: the hash, a blank, the size right-aligned in 10 columns, a blank and
// the name. load_file reads it back into a 1024-byte buffer, so a line keeps at most its
// first manifest_line_limit characters.
static const char manifest_line_format[] = "%s %10d %s\n";
static const int manifest_line_limit = 1023;

static void report_unable_to_save(const char* path) {
  velk_fixed_string message;
  message.append("Error in norq_file_manifest::save_file() - unable to save file '");
  message.append(path);
  message.append("'.");
  hook_debug_print(message.text, VELK_MSG_GIVING_UP, VELK_CAT_UPDATER);
}

int norq_file_manifest::save_file(const char* path) { return save_file_with(path, nullptr); }

// Writes the record's line, after reporting a hash shorter than 20 characters. 0 once a
// write has failed.
static int write_manifest_line(velk_replacement_file* file, const norq_file_record* record) {
  const char* hash = record->hash != nullptr ? record->hash : "(null)";
  const char* name = record->name != nullptr ? record->name : "(null)";
  int hash_length = record->hash != nullptr ? static_cast<int>(strlen(record->hash)) : 0;
  if (hash_length < 20) {
    velk_fixed_string message;
    message.append("Error in norq_file_manifest::save_file(), file '");
    message.append(record->name);
    message.appendf("' had short hash len of %d.\n", hash_length);
    hook_debug_print(message.text, VELK_MSG_SHORT_HASH, VELK_CAT_UPDATER);
  }
  return file->print(manifest_line_format, hash, record->size, name);
}

// The file is written beside its old version and replaces it only once every byte is on
// the disk, so a full disk or a crash during the save leaves the previous manifest whole.
int norq_file_manifest::save_file_with(const char* path, const norq_file_record* extra) {
  velk_replacement_file file;
  if (path == nullptr || !file.open(path)) {
    report_unable_to_save(path);
    return 0;
  }
  file.write("# This is an automatically generated file - do not modify\n"
             "# It contains a list of the files currently managed by the\n"
             "# updater.  Changing or deleting it may cause your next\n"
             "# update to download far more things than it needs.\n"
             "\n");
  if (extra != nullptr) write_manifest_line(&file, extra);
  for (const norq_file_record* record = head; record != nullptr; record = record->next)
    if (!write_manifest_line(&file, record)) break;
  if (!file.commit()) {
    report_unable_to_save(path);
    return 0;
  }
  return 1;
}

int norq_file_record_fits_manifest(const norq_file_record* record) {
  if (record == nullptr || record->name == nullptr || record->hash == nullptr) return 0;
  // No file has a negative size: remove_missing_files would drop such an entry at once.
  if (record->size < 0) return 0;
  // The line as save_file writes it, without its line feed, must stay within the
  // reader's cut and hold no other line end (CR and LF end a line when it is read)...
  char line[manifest_line_limit + 2];
  int length = snprintf(line, sizeof(line), manifest_line_format, record->hash, record->size,
                        record->name);
  if (length < 1 || length - 1 > manifest_line_limit) return 0;
  line[length - 1] = '\0';
  if (strpbrk(line, "\r\n") != nullptr) return 0;
  // ...and the line parser must give back the same hash, size and name.
  norq_file_record* back = nullptr;
  if (!norq_parse_manifest_line("manifest record", line, &back) || back == nullptr) return 0;
  int same = back->size == record->size && strcmp(back->hash, record->hash) == 0 &&
             strcmp(back->name, record->name) == 0;
  delete_record(back);
  return same;
}
