// File records, manifest lines and the local file manifest.
#ifndef NORQ_MANIFEST_H
#define NORQ_MANIFEST_H

#include <cstddef>
#include <cstdint>

#include "velk_hash.h"

// One managed file. The record owns both texts; a list owns its records.
// A record is allocated singly. The parser and the manifest keep the copies of both texts
// in the record's own block, right behind it (one allocation instead of three); texts set
// from outside are heap copies (hook_strdup). clear() and set_hash() tell the two apart.
// Records are allocated without exceptions: new gives NULL when memory runs out.
struct norq_file_record {
  char* name;  // relative to the destination directory, as it stood in the line
  char* hash;  // opaque text, only compared
  int size;    // bytes
  // These two fill the room that the alignment of next leaves behind size.
  uint32_t inline_bytes : 31;  // bytes of text kept in the record's own block (0: none)
  uint32_t in_bulk : 1;  // 1: the block lies in its list's bulk memory, and delete leaves it there
  norq_file_record* next;

  void init();
  // Frees name and hash; size and next stay.
  void clear();
  // Replaces the hash with a copy of text (NULL leaves it NULL).
  void set_hash(const char* text);
  // A record with copies of name and hash (either may be NULL) in its own block, and the
  // given size; NULL when memory ran out. The block comes from bulk when it is given.
  static norq_file_record* make(const char* name, size_t name_length, const char* hash,
                                size_t hash_length, int size, velk_bulk_arena* bulk = nullptr);

  // 1 when text lies in the record's own block (NULL counts as such: nothing to free).
  bool owns_inline(const char* text) const {
    uintptr_t own = reinterpret_cast<uintptr_t>(this + 1);
    uintptr_t at = reinterpret_cast<uintptr_t>(text);
    return text == nullptr || (at >= own && at < own + static_cast<uintptr_t>(inline_bytes));
  }

  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t size, size_t text_bytes) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, size_t text_bytes) noexcept;

private:
  void release_text(char** text);
};

// Parses one line (without its line end) of the local manifest or the remote list.
// 1 for a valid line, with *out a new record or NULL when the line carries none;
// 0 for a syntax error (logged), with *out NULL; -1 (logged, *out NULL) when memory for
// the record ran out. 'what' names the source in messages. A list that frees all its
// records together may pass bulk memory for them (see norq_file_record::make).
int norq_parse_manifest_line(const char* what, const char* line, norq_file_record** out,
                             velk_bulk_arena* bulk = nullptr);

// Clears and deletes every record of the list at *head (which becomes NULL), then frees
// the bulk memory that its records were cut from, when there is one.
void norq_delete_record_list(norq_file_record** head, velk_bulk_arena* bulk);

// 1 when a file name may be joined to a destination folder: not empty, not absolute and
// without a ".." component ('/' and '\\' both count as separators).
int norq_file_name_is_safe(const char* name);

// 1 when the manifest file can hold the record unchanged: save_file would write it on one
// line that load_file reads back to the same hash, size and name (no CR or LF in the texts,
// the line within the reader's 1023 characters, a hash that the parser takes whole, a name
// without leading blanks) and the size is not negative. 0 otherwise, and for NULL texts.
int norq_file_record_fits_manifest(const norq_file_record* record);

// The hash text of an entry whose file is being replaced by another build of the same size:
// a valid manifest hash that names no build. The updater never takes an entry holding it
// for any listed build, so such a file is fetched again.
extern const char norq_unknown_build_hash[];

// The managed files of a destination directory: a list in file order with an index by name.
class norq_file_manifest {
public:
  norq_file_record* head;
  velk_void_pointer_hash_table index;
  // Where the manifest's own records are cut from; freed whole when the manifest is
  // emptied. Records unlinked before then leave their memory here.
  velk_bulk_arena record_memory;
  // Hashes replaced with heap copies by add_or_update. While there are none, every text
  // of every record lies in record_memory, and emptying the manifest frees that memory
  // whole without visiting a record. (The texts of held records are changed only through
  // add_or_update.)
  int replaced_hashes;

  norq_file_manifest();
  ~norq_file_manifest();
  norq_file_manifest(const norq_file_manifest&) = delete;
  norq_file_manifest& operator=(const norq_file_manifest&) = delete;

  // Lines with a syntax error that the last load_file skipped.
  int damaged_lines;

  // Reads a manifest file and links its records behind those already held, in file order.
  // A line with a syntax error is reported by the line parser and skipped (counted in
  // damaged_lines): the good records before and after it are all read. The number of
  // records read, or -1 when the file cannot be opened, memory runs out or a read fails
  // (reported; the records read before it stay). A file changed by another process during
  // the load gives the records of the bytes that the reads found.
  int load_file(const char* path);
  norq_file_record* find(const norq_file_record* wanted);
  // Updates the record of the same name in place, or inserts a copy at the head (reported
  // and left out when memory runs out).
  void add_or_update(const norq_file_record* source);
  // Drops every record whose file (base/name) is not a regular file of the recorded size.
  // Records with unsafe names are kept as data and never looked up on disk.
  // Returns the number of records kept.
  int remove_missing_files(const char* base);
  // Writes the manifest to a temporary file beside path and renames it over path once it
  // is complete on the disk. 1 when path now holds the whole manifest; 0 when anything
  // failed (reported), with the file at path as it was.
  int save_file(const char* path);
  // save_file with one more record, which the list does not hold, written first: the file
  // may then list a name twice, and a load followed by remove_missing_files keeps the
  // entry that matches the file on disk.
  int save_file_with(const char* path, const norq_file_record* extra);
  // Deletes every record; the manifest is empty afterwards.
  void clear();

  static uint32_t hash_record_name(void* record);
  static uint32_t hash_name(const void* name);
  static int record_name_equals(void* record, const void* name);

private:
  void delete_records();
};

#endif
