// Base64 encoding and decoding.
#include "velk_base64.h"

#include <cstring>

// The digits in value order: values 0 to 25 are the capitals, 26 to 51 the small letters, 52 to 61
// the decimal digits, 62 is '+' and 63 is '/'.
static const char base64_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A value outside 0 to 63 gives the pad character '=', so the table is never indexed out of range.
char base64_value_char(int value) {
  if (value < 0 || value > 63) return '=';
  return base64_digits[value];
}

// Inverse of base64_value_char for the 64 digits. Any other character, '=' and white space
// included, gives 0, so a stray character decodes as if it were 'A' and is not rejected.
int base64_char_value(int character) {
  if (character >= 'A' && character <= 'Z') return character - 'A';
  if (character >= 'a' && character <= 'z') return character - 'a' + 26;
  if (character >= '0' && character <= '9') return character - '0' + 52;
  if (character == '+') return 62;
  if (character == '/') return 63;
  return 0;
}

// 1 while the length is at most capacity minus 2; the append functions return this, so 0 tells the
// caller the string came that close to its capacity.
static int has_room(const velk_fixed_string* string) { return string->length <= velk_fixed_string::capacity - 2; }

int base64_encode_append(velk_fixed_string* string, const void* bytes, int count) {
  if (string == nullptr || bytes == nullptr) return 0;
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  // Each pass turns up to three bytes into four digits. For example, a last group of one byte 0x4D
  // gives group 0x4D0000, digits 19 ('T') and 16 ('Q'), then "==".
  for (int i = 0; i < count; i += 3) {
    int left = count - i;
    unsigned group = static_cast<unsigned>(in[i]) << 16;
    if (left > 1) group |= static_cast<unsigned>(in[i + 1]) << 8;
    if (left > 2) group |= in[i + 2];
    string->add_char(base64_value_char((group >> 18) & 63));
    string->add_char(base64_value_char((group >> 12) & 63));
    string->add_char(left > 1 ? base64_value_char((group >> 6) & 63) : '=');
    string->add_char(left > 2 ? base64_value_char(group & 63) : '=');
  }
  return has_room(string);
}

// A null text gives 0 and leaves the string as it was; bytes after the first NUL are not encoded.
int base64_encode_string_append(velk_fixed_string* string, const char* text) {
  if (text == nullptr) return 0;
  return base64_encode_append(string, text, static_cast<int>(strlen(text)));
}

namespace {

// Takes digits one at a time; each of the second, third and fourth digits of a
// group completes one byte.
struct base64_decoder {
  // position is the index, 0 to 3, of the next digit in its group of four; carry holds the bits of
  // the previous digit that are not yet in a byte.
  int position = 0;
  unsigned carry = 0;

  // 1 with *byte set when the digit completes a byte.
  int take(char c, unsigned char* byte) {
    // The unsigned char cast stops characters above 127 from arriving as negative values.
    unsigned v = static_cast<unsigned>(base64_char_value(static_cast<unsigned char>(c)));
    int done = 1;
    switch (position) {
      case 0:
        carry = v;
        done = 0;
        break;
      case 1:
        *byte = static_cast<unsigned char>((carry << 2) | (v >> 4));
        // For example, "TQ" gives (19 << 2) | (16 >> 4) = 77 = 0x4D, and carry keeps the low four
        // bits of 'Q'.
        carry = v & 0x0F;
        break;
      case 2:
        *byte = static_cast<unsigned char>((carry << 4) | (v >> 2));
        carry = v & 0x03;
        break;
      default:
        *byte = static_cast<unsigned char>((carry << 6) | v);
        break;
    }
    // The position wraps after the fourth digit, so the next group starts without carry.
    position = (position + 1) & 3;
    return done;
  }
};

}  // namespace

// Decodes up to the NUL or the first '='. Returns the number of bytes written, or 0 for null
// arguments, an empty text, a leading '=' or a size below 1.
int base64_decode_to_buffer(void* buffer, int size, const char* text) {
  if (buffer == nullptr || text == nullptr || text[0] == '\0' || text[0] == '=' || size < 1) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  base64_decoder decoder;
  int count = 0;
  for (const char* p = text; *p != '\0' && *p != '='; ++p) {
    unsigned char byte;
    if (decoder.take(*p, &byte)) out[count++] = byte;
    // With the buffer full, the next character decides the result: '=' returns the count, the end
    // of the text ends the loop with it, and any further digit means the data does not fit and
    // gives 0.
    if (count == size && p[1] != '\0') return p[1] == '=' ? count : 0;
  }
  return count;
}

// There is no size limit here: every decoded byte, zeros included, goes through add_char, and the
// result is has_room.
int base64_decode_append(velk_fixed_string* string, const char* text) {
  if (string == nullptr || text == nullptr) return 0;
  base64_decoder decoder;
  for (const char* p = text; *p != '\0' && *p != '='; ++p) {
    unsigned char byte;
    if (decoder.take(*p, &byte)) string->add_char(static_cast<char>(byte));
  }
  return has_room(string);
}
