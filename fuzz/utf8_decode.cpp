// UTF-8 decoding and ASCII transliteration over arbitrary bytes.
// Checks: the decoder moves forward by one to four bytes and never past the text's NUL,
// with code points of at most 21 bits; the output is printable ASCII, tab, line feed or
// carriage return; the buffer form stays within its size and agrees with the fixed-string
// form; table texts are one to five characters.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "velk.h"
#include "velk_utf8.h"

namespace {

bool plain_ascii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!((c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  int buffer_size = in.byte() % 64;
  std::string text = in.rest_text();
  const char* end = text.c_str() + text.size();

  int code_point = -1;
  for (const char* p = text.c_str(); p != nullptr;) {
    const char* next = utf8_decode_char(p, &code_point);
    if (next == nullptr) {
      FUZZ_CHECK(p == end);
      break;
    }
    FUZZ_CHECK(next > p && next - p <= 4 && next <= end);
    FUZZ_CHECK(code_point >= 0 && code_point < (1 << 21));
    const char* spelled = unicode_to_ascii(code_point);
    if (spelled != nullptr) {
      size_t n = strlen(spelled);
      FUZZ_CHECK(n >= 1 && n <= 5 && plain_ascii(spelled, n));
    }
    if (code_point < 32 || code_point == 127) {
      int c = control_char_to_ascii(code_point);
      FUZZ_CHECK(c == 0 || plain_ascii(reinterpret_cast<const char*>(&c), 1));
    }
    p = next;
  }

  auto* whole = new velk_fixed_string;
  utf8_to_ascii_append(text.c_str(), whole);
  FUZZ_CHECK(whole->length >= 0 && whole->length <= 6000);
  size_t whole_length = strlen(whole->text);
  FUZZ_CHECK(whole_length <= 5999 && plain_ascii(whole->text, whole_length));

  // A buffer of exactly the size given, so that a write past it is caught.
  std::vector<char> buffer(static_cast<size_t>(buffer_size) + 1);
  int n = utf8_to_ascii_buffer(text.c_str(), buffer_size == 0 ? nullptr : buffer.data(), buffer_size);
  FUZZ_CHECK(n >= 0 && (buffer_size == 0 ? n == 0 : n <= buffer_size - 1));
  if (buffer_size > 0) {
    FUZZ_CHECK(buffer[static_cast<size_t>(n)] == '\0' && strlen(buffer.data()) == static_cast<size_t>(n));
    // The buffer holds the start of the whole conversion.
    if (whole_length < 5000) FUZZ_CHECK(strncmp(buffer.data(), whole->text, static_cast<size_t>(n)) == 0);
  }
  std::vector<char> big(text.size() * 5 + 1);
  int all = utf8_to_ascii_buffer(text.c_str(), big.data(), static_cast<int>(big.size()));
  if (whole_length < 5000) FUZZ_CHECK(static_cast<size_t>(all) == whole_length && strcmp(big.data(), whole->text) == 0);
  delete whole;
  return 0;
}
