// The exclude list.
#include "norq_exclude_list.h"

#include <cstdio>
#include <cstring>

#include "velk.h"
#include "velk_records.h"

void norq_exclude_list::init() { head = nullptr; }

void norq_exclude_list::clear() {
  while (head != nullptr) {
    norq_file_record* entry = head;
    head = entry->next;
    entry->clear();
    delete entry;
  }
}

// Returns -1 for a null path or a file that fails to open, and then the current list stays as it
// is. Otherwise the list is cleared first, and the count of entries read is returned.
int norq_exclude_list::load_file(const char* path) {
  FILE* f = path != nullptr ? fopen(path, "rb") : nullptr;
  if (f == nullptr) return -1;
  clear();

  // tail always points at the link the next entry fills, so the entries keep the file's order.
  norq_file_record** tail = &head;
  char line[1024];
  int count = 0;
  while (fget_line(f, line, sizeof(line)) > 0) {
    const char* name = line;
    while (*name == ' ' || *name == '\t') ++name;
    // Lines that are blank after leading spaces or tabs, and lines starting with '#', add no
    // entry.
    if (*name == '\0' || *name == '#') continue;
    norq_file_record* entry = new norq_file_record;
    entry->init();
    entry->name = hook_strdup(name);
    *tail = entry;
    tail = &entry->next;
    ++count;
  }
  fclose(f);
  return count;
}

// Matches exact names in a linear scan; a null record or name never matches.
int norq_exclude_list::contains(const norq_file_record* record) const {
  if (head == nullptr) return 0;
  if (record == nullptr || record->name == nullptr) return 0;
  for (const norq_file_record* entry = head; entry != nullptr; entry = entry->next) {
    if (entry->name != nullptr && strcmp(entry->name, record->name) == 0) return 1;
  }
  return 0;
}
