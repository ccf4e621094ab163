// Record files: the line and field readers, rows of numbers, extra-description and
// key/value lists, and the pool of extra_desc records.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "velk.h"
#include "velk_records.h"

namespace {

// What the debug log received since the previous call.
std::string log_take() {
  // The static capture is made on the first call; each call after that returns only what was
  // logged since the previous call, so tests call it once first to drop older output.
  static core_test::log_capture log;
  return log.capture();
}

// A stream holding the given bytes (NUL bytes included), positioned at its start.
FILE* stream_of(const std::string& bytes) {
  // Returns nullptr when tmpfile fails; callers assert on it.
  FILE* f = tmpfile();
  if (f != nullptr) {
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
  }
  return f;
}

// Reads byte by byte up to EOF; tests use it to see exactly what a reader left in the stream.
std::string rest_of(FILE* f) {
  std::string rest;
  int c;
  while ((c = fgetc(f)) != EOF) rest += static_cast<char>(c);
  return rest;
}

// Everything a writer put into a stream.
template <typename Write>
std::string written(Write write) {
  // Runs the writer on a temporary file and reads all of it back from the start.
  FILE* f = tmpfile();
  write(f);
  rewind(f);
  std::string text = rest_of(f);
  fclose(f);
  return text;
}

// The exact warning a reader logs when it cuts a text; kept is what ended up in the buffer.
std::string overflow(const char* function, const std::string& kept) {
  return std::string("Warning in ") + function + "(), string overflow.  String was:\n" + kept + "\n";
}

// Reader signature: stream, buffer and buffer size; the result is 0 when nothing was read,
// otherwise the stored length plus 1.
typedef int (*text_reader)(FILE*, char*, int);

struct read_step {
  int result;
  std::string text;
};

struct reader_case {
  const char* name;
  text_reader reader;
  std::string input;
  int size;
  std::vector<read_step> steps;  // successive calls
  std::string rest;              // what the stream holds afterwards
  std::string log;
};

// fget_line: CR and LF each end a line, so CR LF gives an extra empty line; NUL ends a line too; a
// line of size - 1 or more characters keeps size - 1 of them, logs the warning even at an exact
// fit, and drops the rest of the line.
TEST(record_readers, text_readers_table) {
  // fget_tag skips to '#' and reads up to whitespace, consuming that one character; fget_key_line
  // takes the rest of the line; fget_long reads up to ';' across lines; fget_semicolon_text skips
  // one leading character; fget_tilde_text keeps "~~" and "~R" style codes and ends at a plain
  // tilde; the key line and semicolon readers drop one character when cutting and log nothing.
  const reader_case cases[] = {
      {"line: CR LF gives an empty line", fget_line, "abc\r\ndef", 100,
       {{4, "abc"}, {1, ""}, {4, "def"}, {0, "def"}}, "", ""},
      {"line: longer than the buffer", fget_line, "abcdef\nxy", 4, {{4, "abc"}, {3, "xy"}, {0, "xy"}}, "",
       overflow("fget_line", "abc")},
      {"line: exact fit also warns", fget_line, "abc\n", 4, {{4, "abc"}, {0, "abc"}}, "",
       overflow("fget_line", "abc")},
      {"line: NUL ends a line", fget_line, std::string("a\0b\n", 4), 10, {{2, "a"}, {2, "b"}}, "", ""},
      {"line: tab, byte above 127 and vertical tab are ordinary", fget_line, "\t\xe9\v\n", 10,
       {{4, "\t\xe9\v"}}, "", ""},
      {"line: size 1 keeps nothing", fget_line, "x\ny", 1, {{1, ""}}, "y", overflow("fget_line", "")},
      {"tag: no hash reads to the end", fget_tag, "no hash here", 10, {{0, ""}}, "", ""},
      {"tag: hash and line feed", fget_tag, "#\nx", 10, {{1, ""}}, "x", ""},
      {"tag: skips up to the hash", fget_tag, "junk\nmore #Tag rest", 10, {{4, "Tag"}}, "rest", ""},
      {"tag: NUL is stored", fget_tag, std::string("#ab\0c d", 7), 10, {{5, "ab"}}, "d", ""},
      {"tag: cut", fget_tag, "#abcdef x", 4, {{4, "abc"}}, "x", overflow("fget_tag", "abc")},
      {"key line: rest of the line", fget_key_line, "junk #key line  \nnext", 100, {{11, "key line  "}},
       "next", ""},
      {"key line: cut drops one character", fget_key_line, "#abcdef\n", 4, {{4, "abc"}}, "ef\n", ""},
      {"key line: size 1", fget_key_line, "#abc", 1, {{1, ""}}, "bc", ""},
      {"key line: no hash", fget_key_line, "abc", 10, {{0, ""}}, "", ""},
      {"long: spans lines", fget_long, "one\ntwo;\nnext", 100, {{8, "one\ntwo"}}, "next", ""},
      {"long: empty stream", fget_long, "", 100, {{0, ""}}, "", ""},
      {"long: cut", fget_long, "abcdef;\nx", 4, {{4, "abc"}}, "x", overflow("fget_long", "abc")},
      {"long: ends with the stream", fget_long, "ab", 100, {{3, "ab"}}, "", ""},
      {"semicolon: skips one character", fget_semicolon_text, " text;\nnext", 100, {{5, "text"}}, "next", ""},
      {"semicolon: size 1", fget_semicolon_text, " abc", 1, {{1, ""}}, "bc", ""},
      {"semicolon: cut", fget_semicolon_text, " abcdef;", 4, {{4, "abc"}}, "ef;", ""},
      {"tilde: colour codes stay", fget_tilde_text, "red ~Rrose~~ x~x", 100, {{15, "red ~Rrose~~ x"}}, "", ""},
      {"tilde: ends at a plain tilde", fget_tilde_text, "abc~\nnext", 100, {{4, "abc"}}, "next", ""},
      {"tilde: size 3 reads nothing", fget_tilde_text, "abc~", 3, {{1, ""}}, "abc~", ""},
      {"tilde: a code may pass the limit", fget_tilde_text, "ab~Rcd~", 6, {{5, "ab~R"}}, "cd~", ""},
  };
  log_take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* f = stream_of(c.input);
    ASSERT_NE(nullptr, f);
    // size + 1 bytes filled with 'Z': the byte at index size is a guard, so any write past the
    // size the reader was given shows up.
    std::vector<char> buffer(c.size + 1, 'Z');
    for (const auto& step : c.steps) {
      EXPECT_EQ(step.result, c.reader(f, buffer.data(), c.size));
      // A result of 0 means nothing was read, so the buffer text is not checked then.
      if (step.result != 0) {
        EXPECT_EQ(step.text, std::string(buffer.data()));
      }
      EXPECT_EQ('Z', buffer[c.size]) << "wrote past the buffer";
    }
    EXPECT_EQ(c.rest, rest_of(f));
    // The log is compared for each case, so a warning must come from exactly the case that expects
    // it.
    EXPECT_EQ(c.log, log_take());
    fclose(f);
  }
}

TEST(record_readers, buffers_of_no_bytes_are_not_written) {
  char guard = 'G';
  for (text_reader reader : {fget_line, fget_tag, fget_key_line, fget_long, fget_semicolon_text,
                             fget_tilde_text}) {
    FILE* f = stream_of("#abc;def~\n");
    // With size 0 the reader must not write even a terminating NUL; its result is not checked, and
    // log_take drops any warning.
    reader(f, &guard, 0);
    EXPECT_EQ('G', guard);
    fclose(f);
  }
  log_take();
}

// fget_block: up to 12 integers, stopping at a character that is not part of a number and leaving
// it in the stream; slots not read are set to 0; out-of-range numbers are clamped to INT_MAX or
// INT_MIN; a 13th and later number on the line are dropped along with the rest of it.
TEST(record_readers, blocks_of_numbers) {
  // In the cases, "1 2 3\n" ends the block at the newline, while a space before the newline lets
  // the numbers go on in the next line; a CR ends the block and leaves the LF.
  struct block_case {
    std::string input;
    int count;
    std::vector<int> values;
    std::string rest;
    std::string log;
  } cases[] = {
      {"1 2 3\n4", 3, {1, 2, 3}, "4", ""},
      {"1 2 3 \n4 5\n", 5, {1, 2, 3, 4, 5}, "", ""},
      {"1 2 x 4", 2, {1, 2}, "x 4", ""},
      {"1 2", 2, {1, 2}, "", "Error in fget_block(), EOF encountered.\n"},
      {"", 0, {}, "", "Error in fget_block(), EOF encountered.\n"},
      {"\r\n5", 0, {}, "\n5", ""},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14\nnext", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "next", ""},
      {"-7 +8 99999999999 -99999999999\n", 4, {-7, 8, INT_MAX, INT_MIN}, "", ""},
  };
  log_take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FILE* f = stream_of(c.input);
    int values[12];
    // 0x55 bytes in each slot show whether the reader set the slots it did not read to 0.
    memset(values, 0x55, sizeof(values));
    EXPECT_EQ(c.count, fget_block(f, values));
    for (int i = 0; i < 12; ++i)
      EXPECT_EQ(i < static_cast<int>(c.values.size()) ? c.values[i] : 0, values[i]) << "index " << i;
    EXPECT_EQ(c.rest, rest_of(f));
    EXPECT_EQ(c.log, log_take());
    fclose(f);
  }
  FILE* f = stream_of("1.5 -2e3\n");
  double d[12];
  EXPECT_EQ(2, fget_dblock(f, d));
  EXPECT_DOUBLE_EQ(1.5, d[0]);
  EXPECT_DOUBLE_EQ(-2000.0, d[1]);
  EXPECT_DOUBLE_EQ(0.0, d[11]);
  // The second call finds only the end of the stream: 0 and an error in the log.
  EXPECT_EQ(0, fget_dblock(f, d));
  EXPECT_EQ("Error in fget_dblock(), EOF encountered.\n", log_take());
  fclose(f);
}

// Ten values per line, each line tagged with its row number after the prefix, and a blank line at
// the end: 23 values give rows 0, 1 and 2, and 0 values give just the blank line.
TEST(record_rows, written_exactly_and_read_back) {
  std::vector<int> ints(23);
  for (int i = 0; i < 23; ++i) ints[i] = i + 1;
  std::string text = written([&](FILE* f) { fput_int_rows(f, "#R", ints.data(), 23); });
  EXPECT_EQ(
      "#R0 1 2 3 4 5 6 7 8 9 10\n"
      "#R1 11 12 13 14 15 16 17 18 19 20\n"
      "#R2 21 22 23\n"
      "\n",
      text);
  EXPECT_EQ("\n", written([&](FILE* f) { fput_int_rows(f, "#R", ints.data(), 0); }));

  for (int count : {1, 9, 10, 11, 23, 40}) {
    SCOPED_TRACE(count);
    std::vector<int> values(count);
    std::vector<char> chars(count);
    for (int i = 0; i < count; ++i) {
      values[i] = i * 1000 - 7000;
      // i * 37 - 128 spreads the chars over negative and positive values, so the sign has to
      // survive the round trip.
      chars[i] = static_cast<char>(i * 37 - 128);
    }
    FILE* f = tmpfile();
    fput_int_rows(f, "#I", values.data(), count);
    fput_char_rows(f, "#C", chars.data(), count);
    rewind(f);
    // Started at 1, so any slot that no row fills stays visibly wrong.
    std::vector<int> int_back(count, 1);
    std::vector<char> char_back(count, 1);
    char tag[20];
    int rows = 0;
    // A tag such as "I2" has the array letter first and the row number after it, so tag + 1 is
    // passed as the row.
    while (fget_tag(f, tag, sizeof(tag)) != 0) {
      ++rows;
      int stored = tag[0] == 'I' ? fget_int_row(f, tag + 1, int_back.data(), count)
                                 : fget_char_row(f, tag + 1, char_back.data(), count);
      EXPECT_EQ(1, stored);
    }
    // Each array takes ceil(count / 10) rows: 23 gives 3 + 3 = 6.
    EXPECT_EQ(2 * ((count + 9) / 10), rows);
    EXPECT_EQ(values, int_back);
    EXPECT_EQ(chars, char_back);
    fclose(f);
  }
}

TEST(record_rows, rows_outside_the_array) {
  struct row_case {
    const char* row;
    int result;
  } cases[] = {{"2", 0}, {"-1", 0}, {"4294967298", 0}, {"214748365", 0}, {"99999999999999999999", 0}, {"1", 1}};
  log_take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    FILE* f = stream_of("1 2 3 4 5 6 7 8 9 10 11\nnext");
    std::vector<int> values(20, -1);
    EXPECT_EQ(c.result, fget_int_row(f, c.row, values.data(), 20));
    EXPECT_EQ("next", rest_of(f));  // the row's line is consumed in any case
    for (int i = 0; i < 10; ++i) EXPECT_EQ(-1, values[i]);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(c.result ? i - 9 : -1, values[i]);
    fclose(f);
  }
  // A short last row: missing numbers are stored as 0, nothing is written past count.
  FILE* f = stream_of("21 22 23\n");
  std::vector<char> chars(25, 9);
  // With count 22, row 2 covers only indices 20 and 21, so 23 is not stored and chars[22] keeps
  // its 9.
  EXPECT_EQ(1, fget_char_row(f, "2", chars.data(), 22));
  EXPECT_EQ(21, chars[20]);
  EXPECT_EQ(22, chars[21]);
  EXPECT_EQ(9, chars[22]);
  fclose(f);
  EXPECT_EQ("", log_take());
}

// A list built from (numbers, a, s, l) descriptions; NULL texts stay NULL.
struct record_text {
  // Values for num0 to num3, in order.
  int n[4];
  const char* a;
  const char* s;
  const char* l;
};

// Each record comes from the pool and is appended at the end, so the list keeps the order of
// records.
extra_desc* build_list(const std::vector<record_text>& records) {
  extra_desc* list = nullptr;
  for (const auto& r : records) {
    extra_desc* d = extra_desc_alloc();
    d->num0 = r.n[0];
    d->num1 = r.n[1];
    d->num2 = r.n[2];
    d->num3 = r.n[3];
    d->a_text = hook_strdup(r.a);
    d->s_text = hook_strdup(r.s);
    d->l_text = hook_strdup(r.l);
    extra_desc_append(&list, d);
  }
  return list;
}

// One "[n0 n1 n2 n3 a=… s=… l=…]" group per record, with "-" for a NULL text; used both in
// comparisons and in failure traces.
std::string describe(const extra_desc* list) {
  std::string out;
  for (const extra_desc* d = list; d != nullptr; d = d->next) {
    out += "[" + std::to_string(d->num0) + " " + std::to_string(d->num1) + " " + std::to_string(d->num2) +
           " " + std::to_string(d->num3);
    out += std::string(" a=") + (d->a_text ? d->a_text : "-");
    out += std::string(" s=") + (d->s_text ? d->s_text : "-");
    out += std::string(" l=") + (d->l_text ? d->l_text : "-") + "]";
  }
  return out;
}

TEST(extra_lists, writer_output) {
  // The writer puts numbers up to the last nonzero one on an "#E" line ("#E 0" when a lone record
  // has none), then the A, S and L texts; an L text ends with ';', and "#end" closes the list.
  struct writer_case {
    std::vector<record_text> records;
    std::string text;
  } cases[] = {
      {{{{1, 2, 3, 4}, "a text", "s text", "first line of the long text\nsecond line"}},
       "#E 1 2 3 4\n#A a text\n#S s text\n#L first line of the long text\nsecond line;\n#end\n"},
      {{{{5, 0, 0, 0}, nullptr, nullptr, nullptr}}, "#E 5\n#end\n"},
      {{{{0, 0, 0, 0}, nullptr, nullptr, nullptr}}, "#E 0\n#end\n"},
      {{{{0, 7, 0, 0}, nullptr, "s", nullptr}}, "#E 0 7\n#S s\n#end\n"},
      {{{{0, 0, 3, 0}, nullptr, nullptr, nullptr}}, "#E 0 0 3\n#end\n"},
      {{}, "#end\n"},
      // A record without numbers whose first line does not follow the last line of the
      // record before it needs no "#E" line...
      {{{{0, 0, 0, 0}, nullptr, "y", nullptr}, {{0, 0, 0, 0}, "x", nullptr, nullptr}}, "#S y\n#A x\n#end\n"},
      // ...one that would be read as part of it gets "#E 0".
      {{{{0, 0, 0, 0}, nullptr, "a", nullptr}, {{0, 0, 0, 0}, nullptr, nullptr, "b"}},
       "#S a\n#E 0\n#L b;\n#end\n"},
      {{{{0, 0, 0, 0}, nullptr, nullptr, nullptr}, {{0, 0, 0, 0}, "x", nullptr, nullptr}},
       "#E 0\n#E 0\n#A x\n#end\n"},
  };
  for (const auto& c : cases) {
    extra_desc* list = build_list(c.records);
    SCOPED_TRACE(describe(list));
    EXPECT_EQ(c.text, written([&](FILE* f) { fput_extra_list(f, list); }));
    extra_desc_free_list(&list);
  }
}

// Lists within the format's limits come back unchanged.
TEST(extra_lists, random_lists_round_trip) {
  // A fixed seed, so a failing round can be repeated exactly.
  std::mt19937 random(2024);
  const char* texts[] = {"a", "b", "two words", "x;y", "", "tab\there", "line\nbreak"};
  for (int round = 0; round < 500; ++round) {
    std::vector<record_text> records;
    int n = random() % 6;
    for (int i = 0; i < n; ++i) {
      record_text r = {{0, 0, 0, 0}, nullptr, nullptr, nullptr};
      for (int k = 0; k < 4; ++k)
        if (random() % 4 == 0) r.n[k] = static_cast<int>(random() % 2001) - 1000;
      // a and s texts without line breaks, l texts without ';'.
      if (random() % 2) r.a = texts[random() % 3];
      if (random() % 2) r.s = texts[random() % 3 + 2];
      if (random() % 2) r.l = random() % 2 ? texts[random() % 3] : texts[6];
      records.push_back(r);
    }
    extra_desc* list = build_list(records);
    std::string expected = describe(list);
    FILE* f = tmpfile();
    fput_extra_list(f, list);
    // Text after the list shows that the reader stops right after "#end\n".
    fputs("after", f);
    rewind(f);
    // The target list starts with a record of its own; the reader must replace it, since the
    // expected text holds no "old".
    extra_desc* back = build_list({{{9, 9, 9, 9}, "old", nullptr, nullptr}});
    // The result is the number of records read, and it must equal the number written.
    EXPECT_EQ(n, fget_extra_list(f, &back));
    EXPECT_EQ(expected, describe(back)) << written([&](FILE* g) { fput_extra_list(g, list); });
    EXPECT_EQ("after", rest_of(f));
    fclose(f);
    extra_desc_free_list(&list);
    extra_desc_free_list(&back);
  }
}

TEST(extra_lists, reader_cases) {
  // "#Extra" counts as "#E", and "#END" and "#End" end the list like "#end"; "#e" is rejected; a
  // repeated "#S" starts a new record; past four numbers the rest is ignored; an invalid tag stops
  // the reader but keeps the records read before it.
  struct list_case {
    std::string input;
    int count;
    std::string records;
    std::string log;
  } cases[] = {
      {"#Extra 3\n#END\n", 1, "[3 0 0 0 a=- s=- l=-]", ""},
      {"#E 1\n#S one\n#S two\n#End\n", 2, "[1 0 0 0 a=- s=one l=-][0 0 0 0 a=- s=two l=-]", ""},
      {"#A x\n#L y;\n#A z\n", 2, "[0 0 0 0 a=x s=- l=y][0 0 0 0 a=z s=- l=-]", ""},
      {"#E 1 2 3 4 5 6 7 8 9 10 11 12 13\n#end\n", 1, "[1 2 3 4 a=- s=- l=-]", ""},
      {"#E 1\n#Q junk\n#S x\n", 1, "[1 0 0 0 a=- s=- l=-]", "Error in fget_extra_list(), invalid tag 'Q' found.\n"},
      {"#e 1\n", 0, "", "Error in fget_extra_list(), invalid tag 'e' found.\n"},
      {"", 0, "", ""},
  };
  log_take();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FILE* f = stream_of(c.input);
    extra_desc* list = nullptr;
    EXPECT_EQ(c.count, fget_extra_list(f, &list));
    EXPECT_EQ(c.records, describe(list));
    EXPECT_EQ(c.log, log_take());
    extra_desc_free_list(&list);
    fclose(f);
  }
}

// A tag that fills the reader's whole buffer is reported in a bounded message.
TEST(extra_lists, very_long_invalid_tag) {
  log_take();
  // The uppercase Z makes the first letter an invalid tag, and 20001 characters fill fget_tag's
  // buffer, so its overflow warning comes before the error.
  std::string tag = "Z" + std::string(20000, 'z');
  FILE* f = stream_of("#E 1\n#" + tag + "\n");
  extra_desc* list = nullptr;
  EXPECT_EQ(1, fget_extra_list(f, &list));
  std::string log = log_take();
  // Position 0: the cut-tag warning is the first thing in the log.
  EXPECT_EQ(0u, log.find("Warning in fget_tag(), string overflow.  String was:\nZzzz"));
  size_t at = log.find("Error in fget_extra_list(), invalid tag 'Zzzz");
  ASSERT_NE(std::string::npos, at);
  EXPECT_EQ(5999u + 1, log.size() - at);  // the message is cut at 5999 characters
  extra_desc_free_list(&list);
  fclose(f);
}

// A stream that ends right after an "#A", "#S" or "#L" tag leaves that text empty; it never
// takes what the reader's buffer held from an earlier record.
TEST(extra_lists, text_missing_at_the_end) {
  struct list_case {
    std::string input;
    std::string records;
  } cases[] = {
      {"#A secret-of-record-1\n#E 2\n#S", "[0 0 0 0 a=secret-of-record-1 s=- l=-][2 0 0 0 a=- s= l=-]"},
      {"#S secret-of-record-1\n#E 2\n#A", "[0 0 0 0 a=- s=secret-of-record-1 l=-][2 0 0 0 a= s=- l=-]"},
      {"#L secret-of-record-1;\n#E 2\n#L", "[0 0 0 0 a=- s=- l=secret-of-record-1][2 0 0 0 a=- s=- l=]"},
      {"#A secret-of-record-1\n#A", "[0 0 0 0 a=secret-of-record-1 s=- l=-][0 0 0 0 a= s=- l=-]"},
      {"#L secret-of-record-1;\n#S", "[0 0 0 0 a=- s=- l=secret-of-record-1][0 0 0 0 a=- s= l=-]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    FILE* f = stream_of(c.input);
    extra_desc* list = nullptr;
    // Two records each time: the bare tag at the end still starts a text, read as empty (shown
    // "s=", not "s=-").
    EXPECT_EQ(2, fget_extra_list(f, &list));
    EXPECT_EQ(c.records, describe(list));
    extra_desc_free_list(&list);
    fclose(f);
  }
}

// Leaves a stretch of the stack below the caller full of 'x' bytes and no NUL.
__attribute__((noinline)) void fill_stack_below() {
  char junk[131072];
  memset(junk, 'x', sizeof(junk));
  // The empty asm takes junk as an input and clobbers memory, so the compiler cannot remove the
  // memset as a store nobody reads.
  asm volatile("" : : "r"(junk) : "memory");
}

// The first text of a list with no text read before it: the buffer was never filled. An
// unterminated copy of it would read past the buffer (AddressSanitizer reports that, and
// valgrind reports the use of undefined bytes).
TEST(extra_lists, text_missing_from_a_buffer_never_filled) {
  for (const char* input : {"#S", "#A", "#L"}) {
    SCOPED_TRACE(input);
    FILE* f = stream_of(input);
    extra_desc* list = nullptr;
    // Called right before the reader, so the reader's locals sit over memory full of 'x' bytes
    // unless it sets them.
    fill_stack_below();
    EXPECT_EQ(1, fget_extra_list(f, &list));
    ASSERT_NE(nullptr, list);
    const char* text = input[1] == 'S' ? list->s_text : input[1] == 'A' ? list->a_text : list->l_text;
    ASSERT_NE(nullptr, text);
    // substr(0, 40) keeps a failure message short when the text runs on.
    EXPECT_EQ("", std::string(text).substr(0, 40)) << strlen(text) << " bytes";
    extra_desc_free_list(&list);
    fclose(f);
  }
}

TEST(key_value_lists, read_up_to_end) {
  log_take();
  // Lines before the first '#' are skipped; each key line becomes s_text and its value, up to a
  // plain tilde with colour codes kept, becomes l_text; "#End" stops the list and leaves what
  // follows it.
  FILE* f = stream_of("junk\n#name\nvalue with ~Rcolour~~ ok~\n#second key\nv2~\n#End of list\nrest");
  // The list starts non-empty, and its old record must be gone after reading.
  extra_desc* list = build_list({{{1, 1, 1, 1}, "old", nullptr, nullptr}});
  fget_key_value_list(f, &list);
  EXPECT_EQ("[0 0 0 0 a=- s=name l=value with ~Rcolour~~ ok][0 0 0 0 a=- s=second key l=v2]", describe(list));
  EXPECT_EQ("rest", rest_of(f));
  fclose(f);
  // A value with no tilde runs to the end of the stream, and the list from before is replaced
  // again.
  f = stream_of("#only\nno tilde");
  fget_key_value_list(f, &list);
  EXPECT_EQ("[0 0 0 0 a=- s=only l=no tilde]", describe(list));
  extra_desc_free_list(&list);
  fclose(f);
  EXPECT_EQ("", log_take());
}

TEST(record_prefixes, string_and_line_prefixes) {
  struct { const char* text; const char* prefix; int result; } cases[] = {
      {"abc", "ab", 1}, {"abc", "", 1}, {"abc", "abc", 1}, {"abc", "abcd", 0},
      {"abc", "AB", 0}, {nullptr, "a", 0}, {"abc", nullptr, 0}, {"", "", 1},
  };
  // The comparison is case-sensitive; a NULL text or a NULL prefix gives 0, and an empty prefix
  // matches any text, the empty one included.
  for (const auto& c : cases) EXPECT_EQ(c.result, string_has_prefix(c.text, c.prefix));

  FILE* f = stream_of("abc\nxyz\nlast");
  // Each call reads one line and tests the prefix on it.
  EXPECT_EQ(1, fget_line_has_prefix(f, "ab"));
  EXPECT_EQ(0, fget_line_has_prefix(f, nullptr));  // consumes xyz
  EXPECT_EQ(1, fget_line_has_prefix(f, "la"));
  // At the end of the stream the line reads as empty.
  EXPECT_EQ(0, fget_line_has_prefix(f, "x"));
  EXPECT_EQ(1, fget_line_has_prefix(f, ""));
  fclose(f);
}

TEST(extra_desc_pool, records_come_back_zeroed) {
  // The record's size is pinned at 48 bytes.
  EXPECT_EQ(48u, sizeof(extra_desc));
  extra_desc* d = extra_desc_alloc();
  d->num0 = d->num1 = d->num2 = d->num3 = -1;
  d->s_text = hook_strdup("s");
  d->l_text = hook_strdup("l");
  d->a_text = hook_strdup("a");
  // next points to the record itself; freeing it still works, so freeing one record does not
  // follow next.
  d->next = d;
  extra_desc_free(d);
  extra_desc* again = extra_desc_alloc();
  // The freed record comes back with its numbers 0, its texts NULL and next NULL.
  EXPECT_EQ(d, again);  // the pool hands out its most recently freed record first
  EXPECT_EQ("[0 0 0 0 a=- s=- l=-]", describe(again));
  EXPECT_EQ(nullptr, again->next);
  extra_desc_free(again);

  // More records than one batch holds: all distinct and all zeroed.
  std::vector<extra_desc*> many;
  std::set<extra_desc*> distinct;
  for (int i = 0; i < 3000; ++i) {
    extra_desc* r = extra_desc_alloc();
    // Every record from the pool starts zeroed, whether it is new or used before.
    EXPECT_TRUE(r->num0 == 0 && r->num1 == 0 && r->s_text == nullptr && r->next == nullptr);
    r->num0 = i;
    many.push_back(r);
    distinct.insert(r);
  }
  EXPECT_EQ(3000u, distinct.size());
  for (extra_desc* r : many) extra_desc_free(r);
}

TEST(extra_desc_pool, list_operations) {
  extra_desc* list = build_list({{{1, 0, 0, 0}, "a", "s", "l"}, {{2, 0, 0, 0}, nullptr, "t", nullptr}});
  extra_desc* copy = build_list({{{7, 0, 0, 0}, "old", nullptr, nullptr}});
  // Replaces copy's old record with a copy of every record in list, with texts of their own.
  extra_desc_copy_list(&copy, list);
  EXPECT_EQ(describe(list), describe(copy));
  EXPECT_NE(list->s_text, copy->s_text);  // a deep copy
  // A list copied onto itself stays intact.
  extra_desc_copy_list(&list, list);
  EXPECT_EQ(describe(copy), describe(list));
  // Copying an empty list empties the target and sets it to nullptr.
  extra_desc_copy_list(&copy, nullptr);
  EXPECT_EQ(nullptr, copy);

  extra_desc* d = extra_desc_alloc();
  extra_desc* tail = extra_desc_alloc();
  d->next = tail;
  extra_desc_append(nullptr, d);  // does nothing
  // d is linked after the last record and keeps tail, so the list grows from two records to four.
  extra_desc_append(&list, d);    // d keeps its own next
  EXPECT_EQ(4, [&] { int n = 0; for (extra_desc* p = list; p; p = p->next) ++n; return n; }());
  extra_desc_free_list(&list);
  EXPECT_EQ(nullptr, list);
  // A second free on the emptied list is allowed and leaves it nullptr.
  extra_desc_free_list(&list);
}

}  // namespace
