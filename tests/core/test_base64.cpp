// Base64: RFC 4648 vectors, the string and buffer limits, and a cross-check against
// the coreutils base64 tool.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk.h"
#include "velk_base64.h"

namespace {

// Expects result 1, meaning the whole encoding fitted, and copies out.length bytes rather than
// reading up to a NUL.
std::string encode(const std::string& bytes) {
  velk_fixed_string out;
  EXPECT_EQ(base64_encode_append(&out, bytes.data(), static_cast<int>(bytes.size())), 1);
  return std::string(out.text, static_cast<size_t>(out.length));
}

// The result of base64_decode_append is ignored here. The copy takes out.length bytes so that
// decoded zero bytes survive.
std::string decode(const char* text) {
  velk_fixed_string out;
  base64_decode_append(&out, text);
  return std::string(out.text, static_cast<size_t>(out.length));
}

// Each byte is the low 8 bits of one draw, so a fixed seed gives the same bytes on every run.
std::string random_bytes(std::mt19937& random, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

// Runs a shell command with the given input and returns its standard output.
std::string run_tool(const std::string& command, const std::string& input) {
  // The input is written to a mkstemp file and fed to the command as standard input. The file is
  // unlinked once all output has been read.
  char in_name[] = "/tmp/velk_base64_in_XXXXXX";
  int fd = mkstemp(in_name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fd);
  std::string full = command + " < " + in_name;
  FILE* pipe = popen(full.c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, pipe)) > 0) output.append(block, n);
    // A zero from pclose means the tool ran and exited with status 0.
    EXPECT_EQ(pclose(pipe), 0) << command;
  }
  unlink(in_name);
  return output;
}

}  // namespace

// Each vector is checked four ways: encoding a byte buffer, encoding a C string, decoding by
// appending, and decoding into a buffer.
TEST(Base64, Rfc4648Vectors) {
  struct row {
    const char* bytes;
    const char* text;
  } rows[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(encode(r.bytes), r.text);
    velk_fixed_string out;
    EXPECT_EQ(base64_encode_string_append(&out, r.bytes), 1);
    EXPECT_STREQ(out.text, r.text);
    EXPECT_EQ(decode(r.text), r.bytes);
    // 16 bytes hold the longest vector's six decoded bytes.
    unsigned char buf[16];
    int n = base64_decode_to_buffer(buf, sizeof buf, r.text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), r.bytes);
  }
  // Uses the two highest digits, '+' (62) and '/' (63), with a zero byte, so the input needs an
  // explicit length of 3.
  EXPECT_EQ(encode(std::string("\xFB\xFF\x00", 3)), "+/8A");
  EXPECT_EQ(decode("+/8A"), std::string("\xFB\xFF\x00", 3));  // NUL bytes are appended too
}

TEST(Base64, DigitTables) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(base64_value_char(v), alphabet[v]);
    EXPECT_EQ(base64_char_value(alphabet[v]), v);
  }
  // Any value of 64 or more encodes as '='.
  EXPECT_EQ(base64_value_char(64), '=');
  EXPECT_EQ(base64_value_char(1000), '=');
  for (int c = -128; c < 256; ++c) {
    // The c > 0 test is needed because strchr finds the terminator for c == 0, which would skip
    // checking that 0 maps to 0.
    if (c > 0 && strchr(alphabet, c) != nullptr) continue;
    EXPECT_EQ(base64_char_value(c), 0) << c;
  }
}

// The rows show that the string holds at most 5999 characters and that the result is 1 only while
// it stays below that. For example, 5994 + 4 = 5998 gives 1, 5995 + 4 = 5999 gives 0, and a full
// string gives 0 even for no input.
TEST(Base64, EncodeLimits) {
  struct row {
    int before;  // characters already in the string
    int count;   // bytes encoded
    int result;
    int length;  // afterwards
  } rows[] = {
      {0, 3, 1, 4},        {0, 2, 1, 4},       {0, 1, 1, 4},       {0, 0, 1, 0},
      {10, -5, 1, 10},     {5995, 3, 0, 5999}, {5996, 3, 0, 5999}, {5994, 3, 1, 5998},
      {5999, 0, 0, 5999},  {5998, 0, 1, 5998},
  };
  const unsigned char bytes[3] = {'f', 'o', 'o'};
  for (const row& r : rows) {
    velk_fixed_string out;
    out.append(std::string(static_cast<size_t>(r.before), 'q').c_str());
    EXPECT_EQ(base64_encode_append(&out, bytes, r.count), r.result) << r.before << "+" << r.count;
    EXPECT_EQ(out.length, r.length) << r.before << "+" << r.count;
    EXPECT_EQ(strlen(out.text), static_cast<size_t>(r.length));
    if (r.before == 5996) {
      EXPECT_STREQ(out.text + 5996, "Zm9");  // a cut result is a prefix
    }
  }
  // Null input returns 0 and appends nothing.
  velk_fixed_string out;
  EXPECT_EQ(base64_encode_append(&out, nullptr, 3), 0);
  EXPECT_EQ(out.length, 0);
  EXPECT_EQ(base64_encode_string_append(&out, nullptr), 0);
  EXPECT_EQ(out.length, 0);

  // A long input is cut at 5999 characters, and the cut text is a prefix of the full encoding.
  std::string big(5000, 'x');
  velk_fixed_string cut;
  // 5000 bytes encode to 6668 characters, more than the 5999 that fit.
  EXPECT_EQ(base64_encode_append(&cut, big.data(), 5000), 0);
  EXPECT_EQ(cut.length, 5999);
  velk_fixed_string part;
  // 3000 bytes encode to exactly 4000 characters (1000 groups of 4), which the cut result must
  // start with.
  base64_encode_append(&part, big.data(), 3000);
  EXPECT_EQ(std::string(cut.text, 4000), std::string(part.text));
}

// Size is the room the decoder is given. For "Zm9vYg==" with size 3, "foo" fills the buffer and
// the next digit makes the result 0.
TEST(Base64, DecodeToBuffer) {
  struct row {
    const char* text;
    int size;
    int result;
    const char* bytes;  // the first bytes expected in the buffer
  } rows[] = {
      {"Zm9v", 3, 3, "foo"},
      {"Zm9vYg==", 3, 0, "foo"},  // a digit follows the full buffer
      {"Zm9vYg==", 4, 4, "foob"},
      {"Zm9vYg", 4, 4, "foob"},
      {"Zm9vYmFy", 6, 6, "foobar"},
      {"Zm9vYmFy", 5, 0, "fooba"},
      {"Zm9vYmE=", 5, 5, "fooba"},
      {"Zg", 5, 1, "f"},
      {"Z", 5, 0, ""},
      {"Zg=garbage", 5, 1, "f"},
      {"", 5, 0, ""},
      {"=Zg", 5, 0, ""},
      {"Zm9v", 0, 0, ""},
      {"Zm9v", -1, 0, ""},
  };
  for (const row& r : rows) {
    unsigned char buf[16];
    // The 0xEE filler lets the check below catch a write at index size.
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(base64_decode_to_buffer(buf, r.size, r.text), r.result) << r.text << " size " << r.size;
    size_t expected = strlen(r.bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), expected), r.bytes) << r.text;
    EXPECT_EQ(buf[r.size > 0 ? r.size : 0], 0xEE) << "wrote past the buffer: " << r.text;
  }
  unsigned char buf[4];
  // A null text or a null buffer both return 0.
  EXPECT_EQ(base64_decode_to_buffer(buf, 4, nullptr), 0);
  EXPECT_EQ(base64_decode_to_buffer(nullptr, 4, "Zm9v"), 0);
}

TEST(Base64, DecodeAppend) {
  // Characters outside the alphabet count as the digit 0 and shift what follows.
  EXPECT_EQ(decode("Zm 9v"), decode("ZmA9v"));
  EXPECT_EQ(decode("Z\nm9v"), decode("ZAm9v"));
  // High bytes are read as digits of value 0, without a table indexed by a negative char.
  EXPECT_EQ(decode("\x80\xFF\xC3\xA9"), std::string(3, '\0'));
  // Empty text returns 1. Text starting with '=' decodes to nothing, yet still returns 1.
  velk_fixed_string out;
  EXPECT_EQ(base64_decode_append(&out, ""), 1);
  EXPECT_EQ(base64_decode_append(&out, "=Zm9v"), 1);
  EXPECT_EQ(out.length, 0);
  EXPECT_EQ(base64_decode_append(&out, nullptr), 0);

  // Bytes beyond the 5999th are dropped; the result tells whether room was left.
  velk_fixed_string near;
  near.append(std::string(5997, 'q').c_str());
  // 5997 plus "foo" would make 6000, so only "fo" is kept and the result is 0. The next case ends
  // at 5998 and returns 1.
  EXPECT_EQ(base64_decode_append(&near, "Zm9v"), 0);
  EXPECT_EQ(near.length, 5999);
  EXPECT_STREQ(near.text + 5997, "fo");
  velk_fixed_string room;
  room.append(std::string(5995, 'q').c_str());
  EXPECT_EQ(base64_decode_append(&room, "Zm9v"), 1);
  EXPECT_EQ(room.length, 5998);
}

TEST(Base64, RandomRoundTrip) {
  // The fixed seed keeps failures repeatable. Lengths run from 0 to 4000.
  std::mt19937 random(4648);
  for (int round = 0; round < 300; ++round) {
    size_t n = random() % 4001;
    std::string bytes = random_bytes(random, n);
    velk_fixed_string text;
    ASSERT_EQ(base64_encode_append(&text, bytes.data(), static_cast<int>(n)), 1);
    // Padding keeps every encoding a multiple of 4 characters.
    ASSERT_EQ(text.length % 4, 0);
    std::vector<unsigned char> buf(n + 1);
    int got = base64_decode_to_buffer(buf.data(), static_cast<int>(n + 1), text.text);
    ASSERT_EQ(got, static_cast<int>(n));
    ASSERT_EQ(std::string(reinterpret_cast<char*>(buf.data()), n), bytes);
    // The second decode checks that n bytes of room are enough, with no spare byte needed.
    if (n > 0) {  // exactly sized buffer
      ASSERT_EQ(base64_decode_to_buffer(buf.data(), static_cast<int>(n), text.text), static_cast<int>(n));
    }
  }
}

TEST(Base64, AgreesWithCoreutilsTool) {
  std::mt19937 random(20);
  // 57 bytes encode to 76 characters, the tool's default line width. "-w0" turns wrapping off, so
  // its output compares directly with encode.
  for (size_t n : {0, 1, 2, 3, 4, 5, 57, 58, 59, 1000, 4000}) {
    std::string bytes = random_bytes(random, n);
    std::string oracle = run_tool("base64 -w0", bytes);
    EXPECT_EQ(encode(bytes), oracle) << n << " bytes";
    EXPECT_EQ(decode(oracle.c_str()), bytes) << n << " bytes";
    // The tool must also decode this code's encoding back to the original bytes.
    EXPECT_EQ(run_tool("base64 -d", encode(bytes)), bytes) << n << " bytes";
  }
}
