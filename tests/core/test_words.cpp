// Words, arguments, word lists, keyword lines, glob patterns and bounded copies.
#include <fnmatch.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk.h"
#include "velk_log.h"
#include "velk_words.h"

namespace {

// The debug log of this test program goes to a private file; each check reads what
// was written since the previous one.
class log_capture {
public:
  // Returns one function-local static instance, so every test in the program shares a single log
  // file and a single read offset; the first call runs the constructor, which points the debug log
  // at the file.
  static log_capture& get() {
    static log_capture instance;
    return instance;
  }
  // Rereads the whole file on each call and returns only the bytes after seen_, then moves seen_
  // to the end; for example, a file that grew from 40 to 55 bytes yields its last 15 bytes, and an
  // unchanged file yields an empty string.
  std::string take() {
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::string fresh = text.size() > seen_ ? text.substr(seen_) : std::string();
    seen_ = text.size();
    return fresh;
  }

private:
  // mkstemp replaces the six X's with a unique suffix and creates the file; only the name is kept,
  // so the descriptor is closed, and the log file name is set before the library is asked to open
  // it.
  log_capture() {
    char name[] = "/tmp/velk_words_log_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    velk_client_set_debug_logfile_name(path_.c_str());
    velk_client_try_open_debug_logfile();
  }
  // Runs at program exit and removes the temporary log file.
  ~log_capture() { unlink(path_.c_str()); }
  std::string path_;
  size_t seen_ = 0;
};

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// Changes the global velk_log_level for one scope and puts the old value back in the destructor,
// so a failing EXPECT inside the scope does not leave later tests at the changed level.
struct level_guard {
  // The default member initializer runs before the constructor body, so this saves the level that
  // was in force before the change.
  int saved = velk_log_level;
  explicit level_guard(int level) { velk_log_level = level; }
  ~level_guard() { velk_log_level = saved; }
};

}  // namespace

// Each row checks that word_equal_nocase and words_equal agree; the rows show that space, tab,
// newline and the end of the string end a word, while carriage return and vertical tab are
// compared like letters, and that bytes above 127 are not folded.
TEST(Words, EqualityCaseDelimitersAndLimit) {
  // Lengths 399 and 400 sit on either side of the length limit: a 399-character word still
  // matches, but any word of 400 characters is unequal, even to an identical copy of itself.
  std::string w399 = repeat('x', 399), w400 = repeat('x', 400);
  std::string u399 = repeat('X', 399) + " tail", u400 = repeat('X', 400) + "\t";
  struct row {
    std::string a, b;
    int expected;
  } rows[] = {
      {"abc ", "ABC\t", 1},
      {"abc", "abcd", 0},
      {"abcd", "abc", 0},
      {"", "", 1},
      {"", " x", 1},
      {"a\rb", "A\rB", 1},
      {"a\rb", "a b", 0},
      {"\xC4", "\xE4", 0},
      {"\xC4", "\xC4", 1},
      {"a\nrest", "A", 1},
      {"a\x0b", "a", 0},
      {w399, u399, 1},
      {w400, u400, 0},
      {w400, w400, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(word_equal_nocase(r.a.c_str(), r.b.c_str()), r.expected) << "'" << r.a << "' vs '" << r.b << "'";
    EXPECT_EQ(words_equal(r.a.c_str(), r.b.c_str()), r.expected);
  }
  // Only words_equal is given a null argument here; a null on either side yields 0.
  EXPECT_EQ(words_equal(nullptr, "a"), 0);
  EXPECT_EQ(words_equal("a", nullptr), 0);
}

// word_prefix_nocase returns the number of matched characters, or 0; a blank inside the word ends
// it ("a b" against "abc" gives 1), but a leading blank is compared like a letter (" a" gives 2),
// and the same 399/400 limit as equality applies.
TEST(Words, PrefixAndAbbreviation) {
  std::string p399 = repeat('q', 399), p400 = repeat('q', 400);
  std::string long_text = repeat('Q', 450);
  struct row {
    const char* word;
    const char* text;
    int expected;
  } rows[] = {
      {"sec", "seconds,", 3},
      {"SEC", "seconds,", 3},
      {"HTTP/", "http/1.1 200 OK", 5},
      {"secs", "seconds,", 0},
      {"seconds,x", "seconds,", 0},
      {"", "abc", 0},
      {"a", "", 0},
      {" a", " a", 2},
      {" a", "xa", 0},
      {"a b", "abc", 1},
      {"\xC4x", "\xE4x", 0},
      {p399.c_str(), long_text.c_str(), 399},
      {p400.c_str(), long_text.c_str(), 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(word_prefix_nocase(r.word, r.text), r.expected) << r.word << " / " << r.text;
  }
  EXPECT_EQ(word_prefix_nocase(nullptr, "a"), 0);
  EXPECT_EQ(word_prefix_nocase("a", nullptr), 0);

  // word_abbrev_nocase accepts a prefix only if it is at least min_len long, or if it matches the
  // whole first word of the text; "f" fails against "force" with min_len 2 but passes against "f
  // rest", and a min_len of zero or below lets a single letter pass.
  struct abbrev_row {
    const char* word;
    const char* text;
    int min_len;
    int expected;
  } abbrevs[] = {
      {"fo", "force", 2, 2},      {"f", "force", 2, 0},   {"f", "f", 2, 1},       {"f", "f rest", 2, 1},
      {"-", "-", 2, 1},           {"-", "-force", 2, 0},  {"F", "force", 0, 1},   {"f", "force", -3, 1},
      {"force", "force", 2, 5},   {"forcex", "force", 2, 0}, {nullptr, "x", 2, 0}, {"x", nullptr, 2, 0},
  };
  for (const abbrev_row& r : abbrevs) {
    EXPECT_EQ(word_abbrev_nocase(r.word, r.text, r.min_len), r.expected)
        << (r.word ? r.word : "NULL") << " / " << (r.text ? r.text : "NULL") << " / " << r.min_len;
  }
}

// next_arg skips any leading blanks, then the current word, then the blanks after it, and returns
// the start of the next word, or NULL if none follows; a carriage return counts as part of a word.
TEST(Words, Stepping) {
  struct row {
    const char* text;
    const char* next;  // text at the result, or NULL
  } next_rows[] = {
      {"one two", "two"},
      {"  one  two three", "two three"},
      {"one   ", nullptr},
      {"a\rb c", "c"},
      {"", nullptr},
      {"   ", nullptr},
      {"one\ttwo", "two"},
      {"one\ntwo", "two"},
  };
  for (const row& r : next_rows) {
    const char* got = next_arg(r.text);
    if (r.next == nullptr) {
      EXPECT_EQ(got, nullptr) << r.text;
    } else {
      ASSERT_NE(got, nullptr) << r.text;
      EXPECT_STREQ(got, r.next);
      // The result must point into the caller's buffer, not into a copy.
      EXPECT_TRUE(got >= r.text && got < r.text + strlen(r.text));
    }
  }

  // next_arg_eol differs from next_arg at newlines: if a newline comes before the next word, even
  // after a blank, it returns NULL instead of crossing to the next line.
  struct row eol_rows[] = {
      {"one two", "two"},
      {"one\ntwo", nullptr},
      {"one \ntwo", nullptr},
      {"a\tb c", "c"},
      {"  x  y", "y"},
      {"\nx y", nullptr},
  };
  for (const row& r : eol_rows) {
    const char* got = next_arg_eol(r.text);
    if (r.next == nullptr) {
      EXPECT_EQ(got, nullptr) << r.text;
    } else {
      ASSERT_NE(got, nullptr) << r.text;
      EXPECT_STREQ(got, r.next);
    }
  }

  // last_arg returns the start of the last word with any trailing blanks kept ("b  "); a single
  // word returns the whole text, leading blanks included; and an empty text yields an empty
  // string, not NULL.
  struct row last_rows[] = {
      {"a b  ", "b  "},
      {"one", "one"},
      {"", ""},
      {"a b\tc\nd", "d"},
      {"  lone", "  lone"},
  };
  for (const row& r : last_rows) {
    const char* got = last_arg(r.text);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, r.next);
  }
  // The writable overloads hand back pointers into the same text.
  char writable[] = "x y z";
  // In "x y z" the second word starts at offset 2 and the last word at offset 4.
  EXPECT_EQ(next_arg(writable), writable + 2);
  EXPECT_EQ(last_arg(writable), writable + 4);
  EXPECT_EQ(next_arg_eol(writable), writable + 2);
}

// A null text yields NULL at every level, but the error line is written only when the level is 3;
// at level 1 the log stays empty.
TEST(Words, SteppingNullIsReportedOnlyAtTraceLevel) {
  log_capture& log = log_capture::get();
  // Throws away whatever earlier tests left in the shared log, so the next take sees only this
  // test's output.
  log.take();
  {
    level_guard quiet(1);
    EXPECT_EQ(next_arg(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(next_arg_eol(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(last_arg(static_cast<const char*>(nullptr)), nullptr);
  }
  EXPECT_EQ(log.take(), "");
  {
    level_guard trace(3);
    next_arg(static_cast<const char*>(nullptr));
    next_arg_eol(static_cast<const char*>(nullptr));
    last_arg(static_cast<const char*>(nullptr));
  }
  EXPECT_EQ(log.take(),
            "Error in next_arg(), NULL pointer passed in.\n"
            "Error in next_arg_eol(), NULL pointer passed in.\n"
            "Error in last_arg(), NULL pointer passed in.\n");
}

// Rows show that an accepted text must begin with a digit or a '+' ('+' alone or "+x" reads as 0,
// while "-x" is rejected), that digits are read up to the first non-digit ("0x10" gives 0), and
// that values outside 32 bits clamp to INT_MAX or INT_MIN.
TEST(Words, ParseIntArgClampsTo32Bits) {
  struct row {
    const char* text;
    int accepted;
    int value;
  } rows[] = {
      {"12", 1, 12},
      {"-3x", 1, -3},
      {"+", 1, 0},
      {"+x", 1, 0},
      {"+7", 1, 7},
      {"-x", 0, 0},
      {"x", 0, 0},
      {" 1", 0, 0},
      {"", 0, 0},
      {"0x10", 1, 0},
      {"2147483647", 1, INT_MAX},
      {"2147483648", 1, INT_MAX},
      {"4294967298", 1, INT_MAX},
      {"99999999999999999999", 1, INT_MAX},
      {"-2147483648", 1, INT_MIN},
      {"-2147483649", 1, INT_MIN},
      {"-99999999999999999999", 1, INT_MIN},
  };
  for (const row& r : rows) {
    // The sentinel 12345 shows that a rejected text leaves the output untouched.
    int value = 12345;
    EXPECT_EQ(parse_int_arg(r.text, &value), r.accepted) << r.text;
    EXPECT_EQ(value, r.accepted ? r.value : 12345) << r.text;
    // A null output pointer is allowed and gives the same accept or reject result.
    EXPECT_EQ(parse_int_arg(r.text, nullptr), r.accepted) << r.text;
  }
  EXPECT_EQ(parse_int_arg(nullptr, nullptr), 0);
}

TEST(Words, ListSearches) {
  // A list that begins with blanks offers an empty first word and then skips the word after the blanks.
  EXPECT_EQ(word_in_list("a", "  a b"), 0);
  // word_in_list matches whole words without case, separated by spaces, tabs or newlines; "bc" is
  // not found in "a b c".
  EXPECT_EQ(word_in_list("b", "  a b"), 1);
  EXPECT_EQ(word_in_list("", "  a b"), 1);
  EXPECT_EQ(word_in_list("B", "a\tb\nc"), 1);
  EXPECT_EQ(word_in_list("bc", "a b c"), 0);
  EXPECT_EQ(word_in_list(nullptr, "a"), 0);
  EXPECT_EQ(word_in_list("a", nullptr), 0);
  // word_is_in_list takes the word first, and list_has_word takes the list first; both need an
  // exact case-insensitive word, so "--hel" does not match "--help".
  EXPECT_EQ(word_is_in_list("-H", "-h --help"), 1);
  EXPECT_EQ(word_is_in_list("--HELP", "-h --help"), 1);
  EXPECT_EQ(word_is_in_list("--hel", "-h --help"), 0);
  EXPECT_EQ(list_has_word("-h --help", "--help"), 1);
  EXPECT_EQ(list_has_word(nullptr, "x"), 0);
  EXPECT_EQ(list_has_word("x", nullptr), 0);

  // Every word of the second list must appear as a whole word in the first, in any order and case.
  EXPECT_EQ(list_has_all_words("red green blue", "blue RED"), 1);
  EXPECT_EQ(list_has_all_words("red green blue", "blue pink red"), 0);
  EXPECT_EQ(list_has_all_words("red", nullptr), 0);
  EXPECT_EQ(list_has_all_words(nullptr, "red"), 0);

  // True when the second argument is a prefix of some word in the list; "shields" is longer than
  // "shield", so it fails.
  EXPECT_EQ(list_has_word_prefix("sword shield", "shi"), 1);
  EXPECT_EQ(list_has_word_prefix("sword shield", "shields"), 0);
  EXPECT_EQ(list_has_word_prefix(nullptr, "a"), 0);
  EXPECT_EQ(list_has_word_prefix("a", nullptr), 0);

  EXPECT_EQ(list_has_all_word_prefixes("sword shield", "sh sw"), 1);
  EXPECT_EQ(list_has_all_word_prefixes("sword shield", "sh axe"), 0);
  // A null set of prefixes asks for nothing and yields 1, even with a null list, but a null list
  // with a real prefix yields 0.
  EXPECT_EQ(list_has_all_word_prefixes("sword", nullptr), 1);
  EXPECT_EQ(list_has_all_word_prefixes(nullptr, "s"), 0);
  EXPECT_EQ(list_has_all_word_prefixes(nullptr, nullptr), 1);

  // Applies the min_len rule of word_abbrev_nocase to each word of the list, so "f" passes only
  // where the list holds the whole word "f".
  EXPECT_EQ(word_abbrev_in_list("fo", "drop force", 2), 1);
  EXPECT_EQ(word_abbrev_in_list("f", "drop force", 2), 0);
  EXPECT_EQ(word_abbrev_in_list("f", "drop f", 2), 1);
  EXPECT_EQ(word_abbrev_in_list(nullptr, "f", 2), 0);
}

// Each word must be a prefix of some keyword; "~R" and "~W" vanish ("red" matches), but after a
// lowercase "~r" the text reads "rred", a hyphen does not split "long-sword", and a leading
// parenthesis or high byte is passed over; null on either side yields 1, and an empty word list
// yields 0.
TEST(Words, KeywordsMatchAllWords) {
  struct row {
    const char* keywords;
    const char* words;
    int expected;
  } rows[] = {
      {"a ~Rred~W sword", "red sword", 1},
      {"a ~Rred~W sword", "sw re", 1},
      {"a ~Rred~W sword", "blue", 0},
      {"long-sword", "long", 1},
      {"long-sword", "sword", 0},
      {"(glowing) orb", "glow orb", 1},
      {"~rred", "rr", 1},
      {"~rred", "red", 0},
      {"\xE4pfel", "pf", 1},
      {"trailing ~", "x", 0},
      {"abc ~", "ab", 1},
      {nullptr, "x", 1},
      {"x", nullptr, 1},
      {"abc", "", 0},
      {"", "", 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(keywords_match_all_words(r.keywords, r.words), r.expected)
        << (r.keywords ? r.keywords : "NULL") << " / " << (r.words ? r.words : "NULL");
  }
}

// The word is toggled: if absent it is put at the front; if present, every case-insensitive copy
// is removed and the rest is rejoined with single spaces; a line left empty becomes NULL; the word
// "null" deletes the whole line; only the first word of the argument is used.
TEST(Words, AddRemoveKeywordLine) {
  struct row {
    const char* word;
    const char* before;  // NULL: no line
    const char* message;
    const char* after;  // NULL: no line
  } rows[] = {
      {"red", nullptr, "Keyword added.", "red"},
      {"red", "blue green", "Keyword added.", "red blue green"},
      {"red more", "blue", "Keyword added.", "red blue"},
      {"RED", "red blue red", "Keyword removed.", "blue"},
      {"red", "red", "Keyword removed.", nullptr},
      {"b", "a\tb\nc", "Keyword removed.", "a c"},
      {"null", "a b", "List deleted.", nullptr},
      {"NULL", nullptr, "List is already empty.", nullptr},
      {" x", nullptr, "Keyword added.", ""},
      {" x", "a", "Keyword added.", " a"},
  };
  for (const row& r : rows) {
    // The line lives on the heap because the function may free or replace it through the pointer.
    char* line = r.before ? hook_strdup(r.before) : nullptr;
    EXPECT_STREQ(add_remove_keyword_line(r.word, &line), r.message) << r.word;
    if (r.after == nullptr) {
      EXPECT_EQ(line, nullptr) << r.word;
    } else {
      ASSERT_NE(line, nullptr) << r.word;
      EXPECT_STREQ(line, r.after);
    }
    hook_free_string(&line);
  }

  // A line at the fixed string's capacity is cut at 5999 characters when a word is added.
  std::string big = repeat('k', 5995);
  char* line = hook_strdup(big.c_str());
  EXPECT_STREQ(add_remove_keyword_line("newword", &line), "Keyword added.");
  EXPECT_EQ(strlen(line), 5999u);
  EXPECT_EQ(std::string(line, 8), "newword ");
  hook_free_string(&line);

  log_capture& log = log_capture::get();
  log.take();
  // A null word and a null destination each return NULL and write the same "null dest?" line.
  EXPECT_EQ(add_remove_keyword_line(nullptr, &line), nullptr);
  EXPECT_EQ(add_remove_keyword_line("x", nullptr), nullptr);
  EXPECT_EQ(log.take(),
            "Error in add_remove_keyword_line(), null dest?\n"
            "Error in add_remove_keyword_line(), null dest?\n");
}

// Only '*' is special: '?' matches only itself, matching is case-sensitive, the whole text must be
// used, and runs of stars act like a single star.
TEST(Words, GlobTable) {
  struct row {
    const char* text;
    const char* pattern;
    int expected;
  } rows[] = {
      {"abc", "a*", 1},         {"abc", "*c", 1},          {"abc", "*", 1},       {"abc", "abc", 1},
      {"abc", "ab", 0},         {"abcxbc", "*bc", 1},      {"abcxbd", "*bc", 0},  {"abXcdYef", "ab*cd*ef", 1},
      {"ABC", "abc", 0},        {"abc", "a?c", 0},         {"", "*", 1},          {"", "", 1},
      {"a?c", "a?c", 1},        {"ab", "abc", 0},          {"abc", "a**c", 1},    {"", "a", 0},
      {"aXbXc", "*b*c", 1},     {"abab", "*ab*ab", 1},     {"ab", "*ab*ab", 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(glob_match(r.text, r.pattern), r.expected) << r.text << " / " << r.pattern;
  }
}

// fnmatch without flags agrees on every text over {a, b} up to 6 characters and every
// pattern over {a, b, *} up to 5 characters.
TEST(Words, GlobAgreesWithFnmatch) {
  // Builds every string over the alphabet up to max_length, one length at a time; [start, end)
  // holds the strings of the previous length, which are each extended by every letter, giving
  // 1+2+4+…+64 = 127 texts and 1+3+…+243 = 364 patterns here.
  auto all_strings = [](const std::string& alphabet, size_t max_length) {
    std::vector<std::string> out{""};
    for (size_t start = 0, length = 1; length <= max_length; ++length) {
      size_t end = out.size();
      for (size_t i = start; i < end; ++i)
        for (char c : alphabet) out.push_back(out[i] + c);
      start = end;
    }
    return out;
  };
  std::vector<std::string> texts = all_strings("ab", 6);
  // The pattern alphabet leaves out '?', which fnmatch treats as a wildcard and glob_match does
  // not.
  std::vector<std::string> patterns = all_strings("ab*", 5);
  int disagreements = 0;
  for (const std::string& p : patterns) {
    for (const std::string& t : texts) {
      // fnmatch returns 0 on a match, so this turns its result into 1 or 0 to compare with
      // glob_match.
      int oracle = fnmatch(p.c_str(), t.c_str(), 0) == 0;
      if (glob_match(t.c_str(), p.c_str()) != oracle) {
        // All disagreements are counted, but only the first nine are reported, to keep a broken
        // matcher from flooding the output.
        if (++disagreements < 10) ADD_FAILURE() << "text '" << t << "' pattern '" << p << "' fnmatch " << oracle;
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

// The size argument counts the terminator: "abc" fits in 4, while "abcd" in 4 keeps "abc", returns
// 0, logs the source, and leaves dest[4] untouched.
TEST(Words, SafeStrcpy) {
  log_capture& log = log_capture::get();
  log.take();
  char dest[8];
  memset(dest, 'Z', sizeof dest);
  EXPECT_EQ(safe_strcpy(dest, "abc", 4), 1);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(log.take(), "");

  memset(dest, 'Z', sizeof dest);
  EXPECT_EQ(safe_strcpy(dest, "abcd", 4), 0);
  EXPECT_STREQ(dest, "abc");
  EXPECT_EQ(dest[4], 'Z');
  EXPECT_EQ(log.take(), "Error in safe_strcpy(), src overflow. String was: ->abcd<-\n");

  EXPECT_EQ(safe_strcpy(nullptr, "a", 4), 0);
  EXPECT_EQ(log.take(), "Error in safe_strcpy(), NULL dest.\n");

  memset(dest, 'Z', sizeof dest);
  // A size of 0 writes no byte at all.
  EXPECT_EQ(safe_strcpy(dest, "a", 0), 0);
  EXPECT_EQ(dest[0], 'Z');
  EXPECT_EQ(log.take(), "Error in safe_strcpy(), dest too short.\n");

  // A null source still writes an empty string into dest.
  EXPECT_EQ(safe_strcpy(dest, nullptr, 4), 0);
  EXPECT_EQ(dest[0], '\0');
  EXPECT_EQ(log.take(), "Error in safe_strcpy(), NULL src.\n");

  EXPECT_EQ(safe_strcpy(dest, "", 1), 1);
  EXPECT_EQ(dest[0], '\0');
  EXPECT_EQ(safe_strcpy(dest, "x", 1), 0);
  EXPECT_EQ(dest[0], '\0');
  // Drops the overflow message from the size-1 copy of "x", which this test does not check.
  log.take();
}
