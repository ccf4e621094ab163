// Shared pieces of the updater tests: a record over texts the test keeps, and a
// collector for the updater's message and progress callbacks.
#ifndef UPDATER_TEST_SUPPORT_H
#define UPDATER_TEST_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "norq_updater.h"

// A record whose texts belong to the caller (never cleared).
inline norq_file_record borrowed_record(const char* name, const char* hash, int size) {
  norq_file_record r;
  r.init();
  r.name = const_cast<char*>(name);
  r.hash = const_cast<char*>(hash);
  r.size = size;
  return r;
}

// The names of the manifest's records, in list order.
inline std::vector<std::string> record_names(const norq_file_manifest& manifest) {
  std::vector<std::string> names;
  for (const norq_file_record* r = manifest.head; r != nullptr; r = r->next) names.push_back(r->name);
  return names;
}

struct updater_collector {
  std::vector<std::string> messages;
  std::vector<std::pair<int, int>> file_progress;      // (received, expected)
  std::vector<std::pair<double, double>> totals;       // (done, total)

  static void message(void* user, const char* text) {
    static_cast<updater_collector*>(user)->messages.push_back(text);
  }
  static int per_file(void* user, int received, int expected) {
    static_cast<updater_collector*>(user)->file_progress.push_back({received, expected});
    return 1;
  }
  static void total(void* user, double done, double all) {
    static_cast<updater_collector*>(user)->totals.push_back({done, all});
  }
  void attach(norq_updater* updater) {
    updater->user = this;
    updater->message_callback = message;
    updater->per_file_progress_callback = per_file;
    updater->total_progress_callback = total;
  }
};

#endif
