// UTF-8 decoding and ASCII transliteration.
#include <clocale>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk.h"
#include "velk_utf8.h"

namespace {

// Runs the fixed-string driver and also checks that its length field agrees with the
// NUL-terminated text.
std::string via_fixed_string(const std::string& bytes) {
  velk_fixed_string out;
  utf8_to_ascii_append(bytes.c_str(), &out);
  EXPECT_EQ(static_cast<size_t>(out.length), strlen(out.text));
  return out.text;
}

// Fills size + 1 bytes with #, so the extra last byte is a sentinel that any write past size would
// change. The returned count must equal the text length.
std::string via_buffer(const std::string& bytes, int size) {
  std::vector<char> buf(static_cast<size_t>(size) + 1, '#');
  int n = utf8_to_ascii_buffer(bytes.c_str(), buf.data(), size);
  EXPECT_EQ(static_cast<size_t>(n), strlen(buf.data()));
  EXPECT_EQ(buf[static_cast<size_t>(size)], '#') << "wrote past size";
  return std::string(buf.data());
}

// Encodes one code point as UTF-8 (1 to 4 bytes).
std::string encode(int cp) {
  // Nothing here rejects surrogates or values above 0x10FFFF; callers skip surrogates. For
  // example, 0x4E2D takes the three-byte form 0xE0 | 4, then 0x80 | (0x138 & 0x3F), then 0x80 |
  // 0x2D, which is E4 B8 AD, the bytes in the conversion table.
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

// Both drivers must give the same text; the buffer gets 100 bytes so that no row is cut.
TEST(Utf8, ConversionTable) {
  struct row {
    std::string bytes;
    std::string ascii;
  } rows[] = {
      {"", ""},
      {"plain text 123 ~", "plain text 123 ~"},
      {"caf\xC3\xA9", "cafe"},
      {"\xE2\x82\xAC", "EU"},
      {"\xC2\xBD", "1/2"},
      {"\xC3\x9F", "ss"},
      {"\xC3\x84pfel \xC2\xA9", "Aepfel (C)"},
      {"\xE4\xB8\xAD", "."},            // U+4E2D
      {"\xE2\x84\xA3", "."},            // U+2123, first beyond the table
      {"\xE2\x84\xA2", "TM"},           // U+2122, last in the table
      {"\xCD\x9A", "(inf)"},            // U+035A
      {"\xC2\xA6\xC7\x81", "|||"},      // U+00A6 and U+01C1
      {"\xC9\x80", "."},                // U+0240, in a gap
      {"A\x80" "B", "A"},               // stray 0x80 is code point 0: the end
      {"A\x89" "B", "A\tB"},            // stray 0x89 gives 9
      {"A\xA0" "B", "A B"},             // stray 0xA0 gives 32
      {"A\xC3" "B", "AB"},              // truncated: code point 3, dropped
      {"\xF8", "."},
      {"\xFF" "x", ".x"},
      {"\xC0\x80" "x", ""},             // overlong NUL ends the conversion
      {"\xC1\xBF" "x", "x"},            // 127, dropped
      {"x\xE0", "x"},                   // lead with nothing after it: code point 0
      {"\xE2\x80", "EU"},               // truncated at the end: U+0080
      {"\xF0\x9F\x98\x80", "."},        // U+1F600
      {"a\tb\nc\rd", "a\tb\nc\rd"},
      {"\x01\x08\x0B\x0C\x0E\x10\x16\x1F\x7F", ""},
      {"\x11\x12\x13\x14\x15", "-\"\"''"},
      {"\xC2\x8A\xC2\x9A\xC2\x9C\xC2\x81\xC2\x80\xC2\x99", "Ssoe EUTM"},
  };
  // The stray and truncated rows fit one rule: the lead byte's payload bits, shifted six places
  // for each continuation byte actually read. A lone 0x89 gives 0x89 & 0x3F = 9, 0xC1 0xBF gives
  // (1 << 6) | 0x3F = 127, and 0xE2 0x80 before the NUL gives (2 << 6) | 0 = 0x80. Code points
  // above 127 with no table entry print as a dot.
  for (const row& r : rows) {
    EXPECT_EQ(via_fixed_string(r.bytes), r.ascii) << "bytes of '" << r.ascii << "'";
    EXPECT_EQ(via_buffer(r.bytes, 100), r.ascii) << "bytes of '" << r.ascii << "'";
  }
}

// Only tab, line feed and carriage return pass unchanged, and 17 to 21 become punctuation. Every
// other value gives 0, including 127 and out-of-range ones.
TEST(Utf8, ControlCharacters) {
  for (int c = 0; c < 32; ++c) {
    int expected = 0;
    if (c == 9 || c == 10 || c == 13) expected = c;
    if (c == 17) expected = '-';
    if (c == 18 || c == 19) expected = '"';
    if (c == 20 || c == 21) expected = '\'';
    EXPECT_EQ(control_char_to_ascii(c), expected) << c;
  }
  EXPECT_EQ(control_char_to_ascii(127), 0);
  EXPECT_EQ(control_char_to_ascii(-1), 0);
  EXPECT_EQ(control_char_to_ascii(300), 0);
}

// Walks every code point. Each table entry must be 1 to 5 printable ASCII characters, lie outside
// the listed gaps and not exceed U+2122, and there must be exactly 643 entries. The spots then pin
// single entries, with nullptr marking holes inside covered ranges, such as U+1AA and U+2121.
TEST(Utf8, TableShape) {
  int entries = 0;
  for (int cp = 0; cp <= 0x10FFFF; ++cp) {
    const char* t = unicode_to_ascii(cp);
    if (t == nullptr) continue;
    ++entries;
    size_t n = strlen(t);
    EXPECT_TRUE(n >= 1 && n <= 5) << std::hex << cp;
    for (size_t i = 0; i < n; ++i) EXPECT_TRUE(t[i] >= 32 && t[i] <= 126) << std::hex << cp;
    bool in_gap = cp < 0x80 || (cp >= 0x240 && cp <= 0x2AF) || (cp >= 0x360 && cp <= 0x36F) ||
                  (cp >= 0x390 && cp <= 0x4CF) || (cp >= 0x4F0 && cp <= 0x200F) ||
                  (cp >= 0x2060 && cp <= 0x209F) || (cp >= 0x20B0 && cp <= 0x211F) || cp > 0x2122;
    EXPECT_FALSE(in_gap) << std::hex << cp;
  }
  EXPECT_EQ(entries, 643);
  EXPECT_EQ(unicode_to_ascii(-5), nullptr);

  struct spot {
    int cp;
    const char* text;
  } spots[] = {
      {0x80, "EU"},  {0x81, " "},    {0x89, "%."},  {0x8A, "S"},   {0x99, "TM"},   {0x9C, "oe"},
      {0x9F, "Y"},   {0xA5, "YEN"},  {0xA9, "(C)"}, {0xAD, " "},   {0xBC, "1/4"},  {0xC4, "Ae"},
      {0xD6, "Oe"},  {0xDC, "Ue"},   {0xDF, "ss"},  {0xE4, "ae"},  {0xFF, "y"},    {0x132, "IJ"},
      {0x1A9, "E"},  {0x1AA, nullptr}, {0x1C2, nullptr}, {0x1FE, "O/"}, {0x23F, "s"}, {0x2B5, nullptr},
      {0x2ED, "="},  {0x2F8, ":"},   {0x2F9, nullptr}, {0x34F, " "}, {0x37E, ";"}, {0x384, "'"},
      {0x4D4, "AE"}, {0x4E7, "o"},   {0x2016, "||"}, {0x2026, "..."}, {0x2047, "??"}, {0x20A4, "L"},
      {0x20AC, "EU"}, {0x2122, "TM"}, {0x2121, nullptr},
  };
  for (const spot& s : spots) {
    if (s.text == nullptr) {
      EXPECT_EQ(unicode_to_ascii(s.cp), nullptr) << std::hex << s.cp;
    } else {
      // ASSERT ends the test on a missing entry before its text is compared.
      ASSERT_NE(unicode_to_ascii(s.cp), nullptr) << std::hex << s.cp;
      EXPECT_STREQ(unicode_to_ascii(s.cp), s.text) << std::hex << s.cp;
    }
  }
}

// Each step returns the position just after the bytes it used. The cases pin the edges: a missing
// continuation, a fifth byte after a full four-byte form, and values that are not scalar values.
TEST(Utf8, DecoderSteps) {
  int cp = -1;
  EXPECT_EQ(utf8_decode_char("", &cp), nullptr);
  EXPECT_EQ(cp, -1);  // nothing stored at the NUL
  const char* text = "\xC3" "A";
  EXPECT_EQ(utf8_decode_char(text, &cp), text + 1);  // 'A' not consumed
  EXPECT_EQ(cp, 3);
  text = "\xF4\x8F\xBF\xBF\xBF";
  EXPECT_EQ(utf8_decode_char(text, &cp), text + 4);  // takes at most three continuation bytes
  EXPECT_EQ(cp, 0x10FFFF);
  text = "\xF7\xBF\xBF\xBF";
  EXPECT_EQ(utf8_decode_char(text, &cp), text + 4);  // no check above U+10FFFF
  EXPECT_EQ(cp, 0x1FFFFF);
  text = "\xED\xA0\x80";
  EXPECT_EQ(utf8_decode_char(text, &cp), text + 3);  // nor for surrogates
  EXPECT_EQ(cp, 0xD800);

  // Truncated sequences at the very end of a heap block: the decoder stops at the NUL.
  for (const char* bytes : {"\xE2\x80", "\xF0\x9F\x98", "\xF0", "\xC3"}) {
    size_t n = strlen(bytes) + 1;
    std::unique_ptr<char[]> exact(new char[n]);
    memcpy(exact.get(), bytes, n);
    const char* p = exact.get();
    while (p != nullptr) p = utf8_decode_char(p, &cp);
    velk_fixed_string out;
    utf8_to_ascii_append(exact.get(), &out);
    char buf[8];
    utf8_to_ascii_buffer(exact.get(), buf, sizeof buf);
  }
}

// Every valid scalar value decodes as glibc's mbrtowc decodes it in C.UTF-8, alone
// and inside random valid texts.
TEST(Utf8, DecoderAgreesWithMbrtowc) {
  // mbrtowc decodes according to LC_CTYPE, so a UTF-8 locale is set here and put back to C at the
  // end.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  auto check = [](const std::string& text) {
    mbstate_t state;
    memset(&state, 0, sizeof state);
    const char* p = text.c_str();
    size_t left = text.size();
    while (left > 0) {
      wchar_t wc = 0;
      size_t used = mbrtowc(&wc, p, left, &state);
      // A return of 0 means a NUL was decoded, while (size_t)-1 and -2 mean an invalid or
      // incomplete sequence. Both errors are far above 4, so one comparison catches them.
      if (used == 0 || used > 4) return ::testing::AssertionFailure() << "mbrtowc refused";
      int cp = -1;
      const char* next = utf8_decode_char(p, &cp);
      if (next != p + used || cp != static_cast<int>(wc)) {
        return ::testing::AssertionFailure() << "at offset " << (p - text.c_str()) << ": decoder "
                                             << cp << " over " << (next - p) << " bytes, mbrtowc "
                                             << static_cast<int>(wc) << " over " << used;
      }
      p += used;
      left -= used;
    }
    return ::testing::AssertionSuccess();
  };
  // Starts at 1 because 0 would encode as the NUL terminator; surrogates are skipped because they
  // are not scalar values.
  for (int cp = 1; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    ASSERT_TRUE(check(encode(cp))) << std::hex << cp;
  }
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      int cp;
      // Each encoded length from one to four bytes is picked with equal odds, so short forms are
      // not swamped by the far larger four-byte range.
      switch (random() % 4) {
        case 0: cp = 1 + static_cast<int>(random() % 0x7F); break;
        case 1: cp = 0x80 + static_cast<int>(random() % 0x780); break;
        case 2: cp = 0x800 + static_cast<int>(random() % 0xF800); break;
        default: cp = 0x10000 + static_cast<int>(random() % 0x100000); break;
      }
      // Case 2 can land among the surrogates, which mbrtowc refuses, so they become a plain x.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 'x';
      text += encode(cp);
    }
    ASSERT_TRUE(check(text));
  }
  setlocale(LC_CTYPE, "C");
}

// size counts the terminator: 1/2 into 3 bytes keeps 1/ and the NUL, and the return of 2 is the
// number of characters written. Size 1 leaves only the NUL; size 0, a negative size or a null
// buffer write nothing and return 0.
TEST(Utf8, BufferLimits) {
  char buf[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(utf8_to_ascii_buffer("\xC2\xBD", buf, 3), 2);
  EXPECT_STREQ(buf, "1/");
  EXPECT_EQ(buf[3], '#');

  memset(buf, '#', sizeof buf);
  EXPECT_EQ(utf8_to_ascii_buffer("abc", buf, 1), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '#');

  memset(buf, '#', sizeof buf);
  EXPECT_EQ(utf8_to_ascii_buffer("abc", buf, 0), 0);
  EXPECT_EQ(utf8_to_ascii_buffer("abc", buf, -4), 0);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(utf8_to_ascii_buffer("abc", nullptr, 4), 0);

  EXPECT_EQ(utf8_to_ascii_buffer("", buf, 4), 0);
  EXPECT_EQ(buf[0], '\0');

  EXPECT_EQ(via_buffer("abcdef", 4), "abc");
  // Table texts are cut partway when room runs out: with size 4, ab plus (C) keeps ab(. With size
  // 6 the whole (C) fits, and d is left out.
  EXPECT_EQ(via_buffer("ab\xC2\xA9", 4), "ab(");
  EXPECT_EQ(via_buffer("ab\xC2\xA9" "d", 6), "ab(C)");
}

TEST(Utf8, FixedStringLimits) {
  velk_fixed_string out;
  out.append(std::string(5999, 'z').c_str());
  ASSERT_EQ(out.length, 5999);
  utf8_to_ascii_append("q\t\xE4\xB8\xAD", &out);  // single characters are dropped
  EXPECT_EQ(out.length, 5999);
  utf8_to_ascii_append("\xC3\x84", &out);  // a table text meets the cut rule
  EXPECT_EQ(out.length, 6000);
  EXPECT_EQ(std::string(out.text), std::string(5999, 'z'));

  velk_fixed_string near;
  near.append(std::string(5997, 'z').c_str());
  // 5997 + 3 = 6000, the length the string stops at, and only 1/ reaches the text.
  utf8_to_ascii_append("\xC2\xBD" "x", &near);  // "1/2" cut after "1/"
  EXPECT_EQ(near.length, 6000);
  EXPECT_EQ(std::string(near.text + 5997), "1/");
}

// Random bytes: the output is printable ASCII (plus tab, line feed, carriage return),
// and the buffer driver writes a prefix of what the fixed-string driver appends.
TEST(Utf8, RandomBytesGiveAsciiAndBothDriversAgree) {
  std::mt19937 random(777);
  for (int round = 0; round < 5000; ++round) {
    std::string bytes;
    int length = static_cast<int>(random() % 24);
    // 1 + random() % 255 gives 1 to 255, never 0, so c_str presents every generated byte.
    for (int i = 0; i < length; ++i) bytes += static_cast<char>(1 + random() % 255);
    std::string full = via_fixed_string(bytes);
    for (char c : full) {
      ASSERT_TRUE((c >= 32 && c <= 126) || c == '\t' || c == '\n' || c == '\r') << static_cast<int>(c);
    }
    ASSERT_EQ(via_buffer(bytes, 200), full);
    // A size of 1 to 8 leaves room for size - 1 characters, so the expected text is a prefix of
    // exactly that length of the full result.
    int size = 1 + static_cast<int>(random() % 8);
    ASSERT_EQ(via_buffer(bytes, size), full.substr(0, static_cast<size_t>(size - 1)));
  }
}
