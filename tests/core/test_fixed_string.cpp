// The fixed-capacity string's cut rule, the log filter's gates and the character dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "velk.h"
#include "velk_log.h"

namespace {

// Selects which call each table case makes on the record.
enum class op { append, append_null, add_char, first_word };

struct string_case {
  const char* name;
  int start_fill;          // characters already in the record; -1: a record that was cut
  op operation;
  std::string argument;
  int expected_length;
  std::string expected_tail;  // last characters of the text after the operation
};

// A negative fill appends 6000 characters, one more than fits, so the record starts cut with
// length 6000 and 5999 characters of text.
void fill(velk_fixed_string* s, int start_fill) {
  if (start_fill < 0) {
    s->append(std::string(6000, 'x').c_str());
    return;
  }
  s->append(std::string(start_fill, 'x').c_str());
}

// Returns the last n characters, or the whole text when it is shorter.
std::string tail(const velk_fixed_string& s, size_t n) {
  std::string t(s.text);
  return t.size() <= n ? t : t.substr(t.size() - n);
}

// The text holds at most 5999 characters, and a length of 6000 marks a cut: 5990 plus 9 characters
// fits exactly, while 5990 plus 10 sets the length to 6000 and keeps 5999. add_char on a full
// record adds nothing without cutting. assign_first_word replaces the text even after a cut and
// stops at a space, tab or line feed but not at a carriage return.
TEST(fixed_string, cut_rule_table) {
  const std::string w5999(5999, 'a'), w6000(6000, 'a'), w7000(7000, 'b');
  const string_case cases[] = {
      {"5999 into empty", 0, op::append, w5999, 5999, "aaa"},
      {"6000 into empty keeps 5999", 0, op::append, w6000, 6000, "aaa"},
      {"one onto 5999 cuts", 5999, op::append, "z", 6000, "xxx"},
      {"empty onto 5999", 5999, op::append, "", 5999, "xxx"},
      {"append after cut", -1, op::append, "more", 6000, "xxx"},
      {"last char lands at 5998", 5990, op::append, "123456789", 5999, "789"},
      {"one too many at 5999", 5990, op::append, "1234567890", 6000, "789"},
      {"null appends (null)", 0, op::append_null, "", 6, "(null)"},
      {"null onto text", 3, op::append_null, "", 9, "xxx(null)"},
      {"add_char on 5998", 5998, op::add_char, "c", 5999, "xxc"},
      {"add_char on 5999", 5999, op::add_char, "c", 5999, "xxx"},
      {"add_char after cut", -1, op::add_char, "c", 6000, "xxx"},
      {"first word of two", 10, op::first_word, "ab cd", 2, "ab"},
      {"leading blank", 10, op::first_word, " ab", 0, ""},
      {"carriage return is a character", 0, op::first_word, "a\rb c", 3, "a\rb"},
      {"tab ends", 0, op::first_word, "a\tb", 1, "a"},
      {"line feed ends", 0, op::first_word, "a\nb", 1, "a"},
      {"long word keeps 5999", 0, op::first_word, w7000, 5999, "bbb"},
      {"first word after cut", -1, op::first_word, "word", 4, "word"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On the heap so that AddressSanitizer sees any write past the record.
    auto* s = new velk_fixed_string;
    fill(s, c.start_fill);
    switch (c.operation) {
      case op::append: s->append(c.argument.c_str()); break;
      case op::append_null: s->append(nullptr); break;
      case op::add_char: s->add_char(c.argument[0]); break;
      case op::first_word: s->assign_first_word(c.argument.c_str()); break;
    }
    EXPECT_EQ(c.expected_length, s->length);
    // A cut record reports length 6000 while its text stays at 5999 characters, so strlen is
    // compared with 5999 in that case.
    size_t text_length = c.expected_length == 6000 ? 5999 : c.expected_length;
    EXPECT_EQ(text_length, strlen(s->text));
    EXPECT_EQ(c.expected_tail, tail(*s, c.expected_tail.size()));
    delete s;
  }
}

TEST(fixed_string, cut_record_ignores_every_later_append) {
  auto* s = new velk_fixed_string;
  s->append(std::string(6500, 'q').c_str());
  std::string before(s->text);
  s->append("abc");
  s->append(nullptr);
  s->add_char('z');
  EXPECT_EQ(6000, s->length);
  EXPECT_EQ(before, std::string(s->text));
  // clear ends the cut state, so appendf writes again afterwards.
  s->clear();
  EXPECT_EQ(0, s->length);
  s->appendf("%d-%s", 42, "x");
  EXPECT_STREQ("42-x", s->text);
  delete s;
}

// The log filter and the dump write into one log file for the whole program.
class log_filter : public ::testing::Test {
protected:
  // One log file shared by every test in the suite, named once in SetUpTestSuite.
  static std::string path;
  static void SetUpTestSuite() {
    char name[] = "/tmp/velk_filter_XXXXXX";
    // mkstemp creates a unique file; it is closed at once and only its name goes to the logger.
    int fd = mkstemp(name);
    close(fd);
    path = name;
    velk_client_set_debug_logfile_name(path.c_str());
  }
  static void TearDownTestSuite() { unlink(path.c_str()); }
  // Restores printing on, mask 0 and log level 1 after each test, so every test starts from the
  // same gates.
  void TearDown() override {
    hook_debug_print_on();
    hook_debug_print_mask(0);
    velk_log_level = 1;
  }
  static std::string contents() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};
std::string log_filter::path;

// Class 2 prints at level 1, but class 256 needs level 3 unless the mask includes 256. A mask of 2
// suppresses class 2. Printing switched off, level 0 or class 0 prints nothing, and class 128
// prints at level 1.
TEST_F(log_filter, gates_table) {
  struct filter_case {
    int enabled, mask, message_class, level;
    bool printed;
  } cases[] = {
      {1, 0, 2, 1, true},      {1, 0, 256, 1, false},   {1, 0, 256, 2, false},
      {1, 0, 256, 3, true},    {1, 2, 2, 1, false},     {1, 0, 2 | 256, 1, false},
      {1, 0, 2 | 256, 3, true}, {1, 256, 2 | 256, 1, true}, {0, 0, 2, 3, false},
      {1, 0, 2, 0, false},     {1, 0, 0, 3, false},     {1, 0, 128, 1, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    // The file is shared, so each case compares only what was added since its own start.
    std::string before = contents();
    if (c.enabled) hook_debug_print_on(); else hook_debug_print_off();
    hook_debug_print_mask(c.mask);
    velk_log_level = c.level;
    // Numbering each message keeps one case's line from being mistaken for another's.
    std::string text = "filter case " + std::to_string(n++);
    hook_debug_print(text.c_str(), c.message_class, 1);
    std::string added = contents().substr(before.size());
    EXPECT_EQ(c.printed ? text + "\n" : std::string(), added);
  }
}

TEST_F(log_filter, report_text_is_never_a_format) {
  std::string before = contents();
  // The text holds %s, %n and %d yet appears verbatim, so it is written as-is and never read as a
  // format.
  hook_debug_print("100%s %n %d", 2, 3);
  EXPECT_EQ("100%s %n %d\n", contents().substr(before.size()));
}

TEST_F(log_filter, dump_chars) {
  const char bytes[] = {0x41, 0x07, 0x0A, 0x7F, static_cast<char>(0xFF), 0x20};
  std::string before = contents();
  // At level 2 the printable bytes and the line feed appear as they are and the others as '.'; at
  // level 1, or with length 0, nothing is written.
  velk_log_level = 2;
  hook_dump_chars(bytes, sizeof(bytes));
  EXPECT_EQ("A.\n.. ", contents().substr(before.size()));
  before = contents();
  velk_log_level = 1;
  hook_dump_chars(bytes, sizeof(bytes));
  hook_dump_chars(bytes, 0);
  EXPECT_EQ("", contents().substr(before.size()));
}

TEST(hooks, free_string_clears_and_tolerates_null) {
  // hook_free_string frees the string and sets the caller's pointer to null; a pointer already
  // null, or a null argument, is accepted.
  char* s = hook_strdup("abc");
  ASSERT_NE(nullptr, s);
  hook_free_string(&s);
  EXPECT_EQ(nullptr, s);
  hook_free_string(&s);
  hook_free_string(nullptr);
  EXPECT_EQ(nullptr, hook_strdup(nullptr));
}

TEST(signal_safe_text, int_to_text_table) {
  // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // an int; its 11 characters plus the terminator fill the 12-byte buffer.
  struct { int value; const char* text; } cases[] = {
      {0, "0"}, {-7, "-7"}, {123, "123"}, {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"}, {10, "10"}, {-10, "-10"},
  };
  for (const auto& c : cases) {
    char buffer[12];
    signal_safe_int_to_text(buffer, c.value);
    EXPECT_STREQ(c.text, buffer);
  }
}

}  // namespace
