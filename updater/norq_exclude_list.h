// The exclude list: names of files that the library's own update run never updates.
#ifndef NORQ_EXCLUDE_LIST_H
#define NORQ_EXCLUDE_LIST_H

#include "norq_manifest.h"

// A plain list of names read from a text file, one name per line. Entries are file
// records with only the name set (hash NULL, size 0); the list owns them.
struct norq_exclude_list {
  norq_file_record* head;

  norq_exclude_list() { init(); }
  ~norq_exclude_list() { clear(); }
  norq_exclude_list(const norq_exclude_list&) = delete;
  norq_exclude_list& operator=(const norq_exclude_list&) = delete;

  // Empty, without freeing anything.
  void init();
  // Deletes every entry; the list is empty afterwards.
  void clear();
  // Reads the names of path ("rb"): leading blanks and TABs are skipped, empty lines
  // and lines starting with '#' carry no name, the rest of a line (trailing blanks
  // included) is the name. The names read replace the whole list. The number of names,
  // or -1 when the file cannot be opened (the list is then unchanged; nothing is logged).
  int load_file(const char* path);
  // 1 when an entry's name equals the record's name (case-sensitive), else 0.
  int contains(const norq_file_record* record) const;
};

#endif
