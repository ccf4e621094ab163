// File records, the manifest line parser and the local file manifest.
#include "norq_manifest.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <fcntl.h>
#include <unistd.h>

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
  inline_bytes = 0;
  in_bulk = 0;
}

void* norq_file_record::operator new(size_t size) noexcept { return malloc(size); }

void* norq_file_record::operator new(size_t size, size_t text_bytes) noexcept {
  if (text_bytes > static_cast<size_t>(INT_MAX)) return nullptr;
  return malloc(size + text_bytes);
}

void norq_file_record::operator delete(void* block) noexcept {
  if (block != nullptr && static_cast<norq_file_record*>(block)->in_bulk) return;
  free(block);
}

void norq_file_record::operator delete(void* block, size_t) noexcept { free(block); }

// Texts in the record's own block go with the block; others are heap copies.
void norq_file_record::release_text(char** text) {
  if (*text != nullptr && owns_inline(*text)) {
    *text = nullptr;
  } else {
    hook_free_string(text);
  }
}

void norq_file_record::clear() {
  release_text(&name);
  release_text(&hash);
}

void norq_file_record::set_hash(const char* text) {
  release_text(&hash);
  hash = hook_strdup(text);
}

norq_file_record* norq_file_record::make(const char* name_text, size_t name_length, const char* hash_text,
                                         size_t hash_length, int size_value, velk_bulk_arena* bulk) {
  size_t text_bytes = (name_text != nullptr ? name_length + 1 : 0) + (hash_text != nullptr ? hash_length + 1 : 0);
  norq_file_record* record;
  if (bulk != nullptr) {
    record = text_bytes <= static_cast<size_t>(INT_MAX)
                 ? static_cast<norq_file_record*>(bulk->allocate(sizeof(norq_file_record) + text_bytes))
                 : nullptr;
  } else {
    record = new (text_bytes) norq_file_record;
  }
  if (record == nullptr) return nullptr;
  record->init();
  record->in_bulk = bulk != nullptr;
  record->inline_bytes = static_cast<uint32_t>(text_bytes) & 0x7FFFFFFFu;  // at most INT_MAX
  char* at = reinterpret_cast<char*>(record + 1);
  if (name_text != nullptr) {
    memcpy(at, name_text, name_length);
    at[name_length] = '\0';
    record->name = at;
    at += name_length + 1;
  }
  if (hash_text != nullptr) {
    memcpy(at, hash_text, hash_length);
    at[hash_length] = '\0';
    record->hash = at;
  }
  record->size = size_value;
  return record;
}

static void delete_record(norq_file_record* record) {
  record->clear();
  delete record;
}

static size_t text_length(const char* text) { return text != nullptr ? strlen(text) : 0; }

// ---------------------------------------------------------------------------
// Manifest lines

// 1 when the first 10 characters are digits or a to f. Tested without a branch per
// character: hashes mix digits and letters at random, which defeats branch prediction.
static int starts_with_ten_hash_chars(const char* p) {
  unsigned bad = 0;
  for (int i = 0; i < 10; ++i) {
    unsigned c = static_cast<unsigned char>(p[i]);
    if (c == 0) return 0;  // the line ends early
    bad |= static_cast<unsigned>(c - '0' > 9u) & static_cast<unsigned>(c - 'a' > 5u);
  }
  return bad == 0;
}

static int manifest_syntax_error(const char* what, const char* ending, const char* line) {
  velk_fixed_string message;
  message.append("Syntax error in ");
  message.append(what);
  message.append(ending);
  hook_debug_print(message.text, VELK_MSG_GIVING_UP, VELK_CAT_UPDATER);
  hook_debug_print(line, VELK_MSG_GIVING_UP, VELK_CAT_UPDATER);
  return 0;
}

int norq_parse_manifest_line(const char* what, const char* line, norq_file_record** out,
                             velk_bulk_arena* bulk) {
  *out = nullptr;
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0' || *p == '#') return 1;

  if (!starts_with_ten_hash_chars(p))
    return manifest_syntax_error(what, " - bad or missing hash field for line:", line);
  // The hash is the whole first word, at most 5999 characters of it; the size word is
  // the next one (as next_arg finds it).
  const char* hash_end = p + 10;
  while (!is_word_delimiter(*hash_end)) ++hash_end;
  size_t hash_length = static_cast<size_t>(hash_end - p);
  if (hash_length > velk_fixed_string::capacity - 1) hash_length = velk_fixed_string::capacity - 1;
  const char* size_word = hash_end;
  while (*size_word != '\0' && is_word_delimiter(*size_word)) ++size_word;

  // A size of up to 9 plain digits is read here; any other word as parse_int_arg reads it.
  int size = 0;
  int digits = 0;
  while (digits < 9 && size_word[digits] >= '0' && size_word[digits] <= '9') {
    size = size * 10 + (size_word[digits] - '0');
    ++digits;
  }
  bool plain = digits > 0 && !(size_word[digits] >= '0' && size_word[digits] <= '9');
  if (!plain && (*size_word == '\0' || !parse_int_arg(size_word, &size)))
    return manifest_syntax_error(what, " - bad or missing file size for line:", line);

  const char* name = next_arg(size_word);
  if (name == nullptr) return manifest_syntax_error(what, " - missing file name for line:", line);

  *out = norq_file_record::make(name, strlen(name), p, hash_length, size, bulk);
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
    : head(nullptr), index(hash_record_name, hash_name, record_name_equals), replaced_hashes(0), damaged_lines(0) {}

// The index needs no emptying on the way out: its destructor frees its memory whole.
norq_file_manifest::~norq_file_manifest() { delete_records(); }

void norq_file_manifest::clear() {
  index.clear();
  delete_records();
}

void norq_delete_record_list(norq_file_record** head, velk_bulk_arena* bulk) {
  while (*head != nullptr) {
    norq_file_record* record = *head;
    *head = record->next;
    // A record in the bulk memory whose texts are its own goes with that memory.
    if (!record->in_bulk || !record->owns_inline(record->name) || !record->owns_inline(record->hash)) {
      delete_record(record);
    }
  }
  if (bulk != nullptr) bulk->release();
}

void norq_file_manifest::delete_records() {
  if (replaced_hashes == 0) {
    head = nullptr;
    record_memory.release();
  } else {
    norq_delete_record_list(&head, &record_memory);
  }
  replaced_hashes = 0;
}

// Reads the lines of a manifest file by the rules of the library's line reader: a line
// ends at a line feed, a carriage return, a NUL byte or the end of the file, and the
// character that ends it is consumed; a line that fills the buffer keeps its first
// size - 1 characters (the rest is dropped) and is reported like an overflow of that
// reader. The file is read a block at a time into the reader's own block, and a line that
// lies whole in the block is handed out where it lies; lines that fill the buffer or cross
// from one block to the next are gathered in the caller's buffer. A line handed out is not
// NUL-terminated: its length says where it ends.
// The lines are those of the bytes the reads gave: the file ends where a read first finds
// its end, so a file that another process cuts short or lengthens during the load gives
// the lines read until then; a failed read ends the lines, and the line it cut is dropped.
// The file is not mapped: a mapped file that is cut short in place faults at its lost
// pages, as does one whose disk fails to read. (Nor is it read whole into one buffer: the
// fresh pages of a buffer that large fault one by one, while the block stays in the cache;
// read this way the load is as fast as from a mapping.)
namespace {

// The first byte in [p, stop) that ends a line (LF, CR or NUL) or, with blanks set, also
// a word (space or TAB), or stop.
const char* find_stop(const char* p, const char* stop, bool blanks) {
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  const __m128i space = _mm_set1_epi8(blanks ? ' ' : '\n');
  const __m128i tab = _mm_set1_epi8(blanks ? '\t' : '\n');
  while (stop - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                               _mm_or_si128(_mm_cmpeq_epi8(bytes, nul),
                                            _mm_or_si128(_mm_cmpeq_epi8(bytes, space),
                                                         _mm_cmpeq_epi8(bytes, tab))));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p < stop; ++p) {
    char c = *p;
    if (c == '\n' || c == '\r' || c == '\0' || (blanks && (c == ' ' || c == '\t'))) break;
  }
  return p;
}

// The offset of the first line end (LF, CR or NUL) in [p, stop), or stop - p.
size_t line_end_offset(const char* p, const char* stop) {
  return static_cast<size_t>(find_stop(p, stop, false) - p);
}

class manifest_line_reader {
public:
  explicit manifest_line_reader(int descriptor)
      : fd(descriptor), position(0), end(0), read_all(false), read_failed(false) {}
  manifest_line_reader(const manifest_line_reader&) = delete;
  manifest_line_reader& operator=(const manifest_line_reader&) = delete;

  // true once a read of the file has failed.
  bool failed() const { return read_failed; }

  // The next line and its length, or NULL at the end of the file and after a failed read.
  const char* next_line(char* buffer, int size, size_t* line_length) {
    int stored = 0;
    bool read_any = false;
    for (;;) {
      if (position == end && !refill()) {
        if (read_failed) return nullptr;
        break;
      }
      const char* start = block + position;
      size_t length = line_end_offset(start, block + end);
      read_any = true;
      if (position + length < end) {
        position += length + 1;  // the line end
        if (stored == 0 && length < static_cast<size_t>(size - 1)) {
          *line_length = length;
          return start;
        }
        append(buffer, size, &stored, start, length);
        break;
      }
      append(buffer, size, &stored, start, length);
      position = end;
    }
    if (!read_any) return nullptr;
    buffer[stored] = '\0';
    if (stored == size - 1) {
      hook_debug_print("Warning in fget_line(), string overflow.  String was:", VELK_MSG_ERROR,
                       VELK_CAT_UTILITIES);
      hook_debug_print(buffer, VELK_MSG_ERROR, VELK_CAT_UTILITIES);
    }
    *line_length = static_cast<size_t>(stored);
    return buffer;
  }

private:
  static void append(char* buffer, int size, int* stored, const char* text, size_t length) {
    size_t room = static_cast<size_t>(size - 1 - *stored);
    if (length > room) length = room;
    memcpy(buffer + *stored, text, length);
    *stored += static_cast<int>(length);
  }

  // The next block; false at the end of the file and after a failed read. The file ends
  // where a read first finds its end.
  bool refill() {
    position = 0;
    end = 0;
    while (!read_all) {
      ssize_t got = read(fd, block, sizeof(block));
      if (got > 0) {
        end = static_cast<size_t>(got);
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      read_failed = got < 0;
      read_all = true;
    }
    return false;
  }

  int fd;
  size_t position;
  size_t end;
  bool read_all;  // a read found the end of the file or failed
  bool read_failed;
  char block[65536];
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The usual manifest line, read where it lies: [line, end) holds no LF, CR or NUL. 1 with
// *out a new record (and *name_length the length of its name), or NULL for a line without one; 0 for anything else (a syntax error,
// a size word other than up to 9 plain digits, a hash word longer than the fixed string
// holds, no memory), which norq_parse_manifest_line then reads and reports by the full
// rules. Nothing is reported here.
int parse_usual_line(const char* line, const char* end, norq_file_record** out, velk_bulk_arena* bulk,
                     size_t* name_length) {
  *out = nullptr;
  const char* p = line;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || *p == '#') return 1;
  if (end - p < 10 || !starts_with_ten_hash_chars(p)) return 0;
  const char* hash_end = find_stop(p + 10, end, true);
  size_t hash_length = static_cast<size_t>(hash_end - p);
  if (hash_length > velk_fixed_string::capacity - 1) return 0;
  const char* size_word = hash_end;
  while (size_word < end && is_blank(*size_word)) ++size_word;
  int size = 0;
  const char* q = size_word;
  while (q < end && q - size_word < 9 && *q >= '0' && *q <= '9') size = size * 10 + (*q++ - '0');
  if (q == size_word || (q < end && *q >= '0' && *q <= '9')) return 0;
  while (q < end && !is_blank(*q)) ++q;  // the rest of the size word, as next_arg skips it
  while (q < end && is_blank(*q)) ++q;
  if (q == end) return 0;
  *name_length = static_cast<size_t>(end - q);
  *out = norq_file_record::make(q, static_cast<size_t>(end - q), p, hash_length, size, bulk);
  return *out != nullptr;
}

}  // namespace

// The line as a NUL-terminated text, copied to room (1024 bytes: lines hold at most 1023
// characters).
static const char* terminated(const char* line, size_t length, char* room) {
  memcpy(room, line, length);
  room[length] = '\0';
  return room;
}

int norq_file_manifest::load_file(const char* path) {
  damaged_lines = 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;

  norq_file_record* tail = head;
  while (tail != nullptr && tail->next != nullptr) tail = tail->next;

  // Records are linked and indexed a batch at a time, in file order: the names of a batch
  // are hashed side by side first. Into an empty index the adds are deferred and linked
  // all at once at the end; otherwise the buckets are fetched ahead, so that the
  // insertions do not wait on memory one after another.
  index.begin_deferred_adds();
  const int batch_size = 64;
  norq_file_record* batch[batch_size];
  uint32_t hashes[batch_size];
  int name_lengths[batch_size];
  int batched = 0;
  int count = 0;
  auto add_batch = [&]() {
    const char* names[batch_size];
    for (int i = 0; i < batched; ++i) names[i] = batch[i]->name;
    velk_string_hash_many(names, batched, hashes, name_lengths);  // what hash_record_name gives
    const bool one_by_one = !index.deferring();
    if (one_by_one)
      for (int i = 0; i < batched; ++i) index.prefetch(hashes[i]);
    const int ahead = 8;  // the chain's first node, once its bucket has had time to arrive
    for (int i = 0; i < batched; ++i) {
      if (one_by_one && i + ahead < batched) index.prefetch_chain(hashes[i + ahead]);
      if (tail == nullptr) {
        head = batch[i];
      } else {
        tail->next = batch[i];
      }
      tail = batch[i];
      index.add_deferred(batch[i], hashes[i]);
    }
    count += batched;
    batched = 0;
  };

  manifest_line_reader reader(fd);
  char buffer[1024];
  char whole_line[1024];
  size_t length;
  while (const char* line = reader.next_line(buffer, sizeof(buffer), &length)) {
    norq_file_record* record;
    size_t name_length = 0;
    if (parse_usual_line(line, line + length, &record, &record_memory, &name_length)) {
      // read where it lies
    } else {
      int parsed = norq_parse_manifest_line("file manifest", terminated(line, length, whole_line), &record,
                                            &record_memory);
      if (parsed < 0) {
        add_batch();  // out of memory: the records before the line stay
        index.end_deferred_adds();
        close(fd);
        return -1;
      }
      // A damaged line (reported by the parser) costs that line alone: it adds nothing to
      // the batch, and the records around it keep their file order.
      if (parsed == 0) ++damaged_lines;
      if (record != nullptr) name_length = strlen(record->name);
    }
    if (record == nullptr) continue;
    name_lengths[batched] = static_cast<int>(name_length);  // lines hold at most 1023 characters
    batch[batched++] = record;
    if (batched == batch_size) add_batch();
  }
  add_batch();  // a failed read, too, keeps the records before it
  index.end_deferred_adds();
  close(fd);
  if (reader.failed()) {
    velk_fixed_string message;
    message.append("Error in norq_file_manifest::load_file() - unable to read file '");
    message.append(path);
    message.append("'.");
    hook_debug_print(message.text, VELK_MSG_GIVING_UP, VELK_CAT_UPDATER);
    return -1;
  }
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
    ++replaced_hashes;
    record->size = source->size;
    return;
  }
  record = norq_file_record::make(source->name, text_length(source->name), source->hash,
                                 text_length(source->hash), source->size, &record_memory);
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

const char norq_unknown_build_hash[] = "0000000000-replacement-unfinished";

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
