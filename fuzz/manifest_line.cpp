// Manifest lines over arbitrary text: every line of the input is parsed into a record, the
// record's name is checked for leaving the executables folder, and the records are indexed
// in a manifest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "norq_manifest.h"
#include "velk.h"
#include "velk_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (velk_client_set_debug_logfile_name("/dev/null"), true);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  norq_file_manifest manifest;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line = line.substr(0, line.find('\0'));
    norq_file_record* record = nullptr;
    if (norq_parse_manifest_line("fuzz input", line.c_str(), &record) && record != nullptr) {
      norq_file_name_is_safe(record->name);
      manifest.add_or_update(record);
      manifest.find(record);
      record->clear();
      delete record;
    }
    start = end + 1;
  }
  return 0;
}
