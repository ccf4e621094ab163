// UTF-8 decoding and the two drivers of the ASCII transliteration.
#include "velk_utf8.h"

static bool is_continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

const char* utf8_decode_char(const char* p, int* code_point) {
  unsigned char b = static_cast<unsigned char>(*p);
  if (b == 0) return nullptr;
  int value;
  int wanted;
  if (b <= 0x7F) {
    value = b;
    wanted = 0;
  } else if (b <= 0xBF) {
    value = b & 0x3F;  // no lead byte before it
    wanted = 0;
  } else if (b <= 0xDF) {
    value = b & 0x1F;
    wanted = 1;
  } else if (b <= 0xEF) {
    value = b & 0x0F;
    wanted = 2;
  } else if (b <= 0xF7) {
    value = b & 0x07;
    wanted = 3;
  } else {
    value = '.';
    wanted = 0;
  }
  ++p;
  // The first byte that is no continuation (the NUL included) ends the sequence unconsumed.
  for (int taken = 0; taken < wanted && is_continuation(static_cast<unsigned char>(*p)); ++taken, ++p) {
    value = (value << 6) | (static_cast<unsigned char>(*p) & 0x3F);
  }
  if (code_point != nullptr) *code_point = value;
  return p;
}

int control_char_to_ascii(int c) {
  switch (c) {
    case 9:
    case 10:
    case 13:
      return c;
    case 17:
      return '-';
    case 18:
    case 19:
      return '"';
    case 20:
    case 21:
      return '\'';
    default:
      return 0;
  }
}

// Walks the text and hands each output piece to the sink: a single character, or a
// table text. The sink returns false when the conversion is to end.
template <typename Sink>
static void convert(const char* text, Sink& sink) {
  if (text == nullptr) return;
  int code_point = 0;
  for (const char* p = utf8_decode_char(text, &code_point); p != nullptr && code_point != 0;
       p = utf8_decode_char(p, &code_point)) {
    bool go_on;
    if (code_point >= 32 && code_point <= 126) {
      go_on = sink.put_char(static_cast<char>(code_point));
    } else if (code_point < 128) {
      int c = control_char_to_ascii(code_point);
      go_on = c == 0 ? true : sink.put_char(static_cast<char>(c));
    } else {
      const char* spelled = unicode_to_ascii(code_point);
      go_on = spelled != nullptr ? sink.put_text(spelled) : sink.put_char('.');
    }
    if (!go_on) return;
  }
}

namespace {

struct fixed_string_sink {
  velk_fixed_string* dst;
  bool put_char(char c) {
    dst->add_char(c);
    return true;  // a full string drops the rest silently, but the input is still read to its end
  }
  bool put_text(const char* t) {
    dst->append(t);
    return true;
  }
};

struct buffer_sink {
  char* buf;
  int room;  // characters that may still be written
  int count;
  bool put_char(char c) {
    buf[count++] = c;
    return count < room;
  }
  bool put_text(const char* t) {
    while (*t != '\0' && count < room) buf[count++] = *t++;
    return count < room;
  }
};

}  // namespace

void utf8_to_ascii_append(const char* text, velk_fixed_string* dst) {
  if (dst == nullptr) return;
  fixed_string_sink sink{dst};
  convert(text, sink);
}

int utf8_to_ascii_buffer(const char* text, char* buf, int size) {
  if (buf == nullptr || size <= 0) return 0;
  buffer_sink sink{buf, size - 1, 0};
  if (sink.room > 0) convert(text, sink);
  buf[sink.count] = '\0';
  return sink.count;
}
