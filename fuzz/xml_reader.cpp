// The XML reader over arbitrary bytes: tags, data, numbers, CDATA and skipping,
// in an order chosen by the input itself.
#include <cstddef>
#include <cstdint>

#include "velk.h"
#include "velk_log.h"
#include "velk_xml.h"

namespace {
// Serves the input bytes one at a time through read_char, with -1 once they run out; position lets
// the loop see whether a step consumed anything.
class memory_reader : public velk_xml_reader {
public:
  memory_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int read_char() override { return pos_ < size_ ? data_[pos_++] : -1; }
  size_t position() const { return pos_; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (velk_client_set_debug_logfile_name("/dev/null"), true);
  (void)quiet;
  // The first byte is the plan, so an empty input has nothing to drive the reader.
  if (size < 1) return 0;
  uint8_t plan = data[0];
  memory_reader reader(data + 1, size - 1);
  char text[64];
  int number;
  for (int step = 0; step < 200; ++step) {
    size_t before = reader.position();
    // Each step takes two bits of plan, cycling every four steps; for plan 0xE4, steps 0 to 3
    // choose cases 0, 1, 2 and 3.
    switch ((plan >> (step % 4 * 2)) & 3) {
      case 0: reader.read_tag(text, sizeof(text)); break;
      case 1: reader.read_data(text, 1 + step % 40); break;
      case 2: reader.read_data(&number); break;
      // Odd steps skip data; even steps read CDATA into a size of 1 + step % 50.
      case 3: step % 2 ? reader.skip_data() : (void)reader.read_cdata(text, 1 + step % 50); break;
    }
    // Stops when a step consumed nothing and no byte is left; if bytes remain, this probe consumes
    // one, so the next step starts past it.
    if (reader.position() == before && reader.read_char() == -1) break;
  }
  char line[256];
  // Up to 255 bytes of the same input, NUL-terminated, are handed to the header check and
  // compact_string.
  size_t n = size - 1 < sizeof(line) - 1 ? size - 1 : sizeof(line) - 1;
  for (size_t i = 0; i < n; ++i) line[i] = static_cast<char>(data[1 + i]);
  line[n] = '\0';
  reader.check_xml_header_string(line);
  reader.compact_string(line);
  return 0;
}
