// Base64 decoding over arbitrary text, and encoding of arbitrary bytes.
// Checks: the buffer decoder stays within its size and gives the bytes that the appending
// decoder gives; the number of bytes follows from the number of digits before the first
// '='; encoded bytes decode back to themselves.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "velk.h"
#include "velk_base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  int buffer_size = in.byte() % 80;
  std::string text = in.text();
  std::string bytes = in.rest_bytes();

  // Digits read: up to the end or the first '='.
  size_t digits = text.find('=');
  if (digits == std::string::npos) digits = text.size();
  size_t expected = digits / 4 * 3 + (digits % 4 == 2 ? 1 : digits % 4 == 3 ? 2 : 0);

  auto* appended = new velk_fixed_string;
  int ok = base64_decode_append(appended, text.c_str());
  FUZZ_CHECK(appended->length >= 0 && appended->length <= 5999);
  size_t kept = expected < 5999 ? expected : 5999;
  FUZZ_CHECK(static_cast<size_t>(appended->length) == kept);
  FUZZ_CHECK(ok == (appended->length <= 5998 ? 1 : 0));

  std::vector<unsigned char> buffer(static_cast<size_t>(buffer_size) + 1);
  int n = base64_decode_to_buffer(buffer_size == 0 ? nullptr : buffer.data(), buffer_size, text.c_str());
  FUZZ_CHECK(n >= 0 && n <= buffer_size);
  if (n > 0) {
    FUZZ_CHECK(static_cast<size_t>(n) <= expected);
    FUZZ_CHECK(memcmp(buffer.data(), appended->text, static_cast<size_t>(n)) == 0);
  }
  if (expected < static_cast<size_t>(buffer_size) && expected > 0)
    FUZZ_CHECK(static_cast<size_t>(n) == expected);

  // Round trip of the rest of the input.
  appended->clear();
  FUZZ_CHECK(base64_encode_append(appended, bytes.data(), static_cast<int>(bytes.size())) == 1 || bytes.size() > 4000);
  if (bytes.size() <= 4000) {
    FUZZ_CHECK(static_cast<size_t>(appended->length) == (bytes.size() + 2) / 3 * 4);
    std::vector<unsigned char> back(bytes.size() + 1);
    int m = base64_decode_to_buffer(back.data(), static_cast<int>(bytes.size()), appended->text);
    if (bytes.empty()) {
      FUZZ_CHECK(m == 0);
    } else {
      FUZZ_CHECK(static_cast<size_t>(m) == bytes.size() && memcmp(back.data(), bytes.data(), bytes.size()) == 0);
    }
  }
  delete appended;
  return 0;
}
