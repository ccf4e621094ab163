// Option words in command texts.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "velk.h"
#include "velk_options.h"

namespace {

// Short aliases for the option flags keep the table rows narrow; the flags combine with "|", as in
// "anywhere | abbreviated".
const int start = option_at_start, end = option_at_end, anywhere = option_anywhere, abbreviated = option_abbreviated;

// A copy of the text in a heap block of exactly its size, so that reading past its
// NUL is caught by the address sanitizer.
std::unique_ptr<char[]> exact_copy(const char* text) {
  // n counts the closing NUL, so "give" takes 5 bytes and the block ends right at that NUL.
  size_t n = strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[n]);
  memcpy(copy.get(), text, n);
  return copy;
}

}  // namespace

// The rows make a dash argument match only a prefix of the name with the same case and the same
// number of dashes ("-f" fails against "--force"). A name without a dash stands for one dash, and
// "-" matches only "-". A space ends the argument ("-fo bar"), a tab does not ("-fo\tx"). A null
// on either side gives 0.
TEST(Options, DashOptionPrefix) {
  struct row {
    const char* arg;
    const char* name;
    int expected;
  } rows[] = {
      {"-f", "-force", 1},      {"-F", "-force", 0},       {"--f", "--force", 1},    {"-f", "--force", 0},
      {"--f", "-force", 0},     {"-force", "force", 1},    {"-fo bar", "force", 1},  {"-forcex", "force", 0},
      {"f", "force", 0},        {"-", "force", 0},         {"-", "-", 1},            {"--force", "force", 0},
      {"-fo\tx", "force", 0},   {"-force", "-force", 1},   {"-forc", "-force", 1},   {"", "force", 0},
      {nullptr, "force", 0},    {"-f", nullptr, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(dash_option_prefix(r.arg, r.name), r.expected)
        << (r.arg ? r.arg : "NULL") << " / " << (r.name ? r.name : "NULL");
  }
}

// Matching ignores case, and "--force" matches "-force" even without abbreviation. With
// abbreviated, a prefix of the name matches, but not "-" alone, not "--fo", and not a word longer
// than the name ("sword" against "swo"). A leading blank or an empty word never matches.
TEST(Options, OptionWordMatches) {
  struct row {
    const char* word;
    const char* name;
    int flags;
    int expected;
  } rows[] = {
      {"--force", "-force", 0, 1}, {"-FORCE", "-force", 0, 1},     {"-f", "-force", 0, 0},
      {"-f", "-force", abbreviated, 1}, {"-fo", "-force", abbreviated, 1}, {"-", "-force", abbreviated, 0},
      {"--fo", "-force", abbreviated, 0}, {"f", "force", abbreviated, 1}, {"sword", "swo", abbreviated, 0},
      {"f", "force", 0, 0},         {"Force", "force", 0, 1},       {"", "-force", abbreviated, 0},
      {"", "-force", 0, 0},         {" -force", "-force", 0, 0},    {"", "force", abbreviated, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(option_word_matches(r.word, r.name, r.flags), r.expected) << r.word << " / " << r.name << " / " << r.flags;
  }
}

TEST(Options, ExtractOptionTable) {
  struct row {
    const char* text;
    const char* name;
    int flags;
    int result;
    const char* out;
  } rows[] = {
      {"give sword bob", "give", start, 1, "sword bob"},
      {"give sword bob", "bob", start, 0, ""},
      {"give  sword   bob", "bob", end, 1, "give  sword"},
      {"give sword bob", "sword", anywhere, 1, "give bob"},
      {"give   sword   to   bob", "sword", anywhere, 1, "give to   bob"},
      {"give   x   to   bob", "sword", anywhere, 0, "give x to bob"},
      {"x -f y", "-force", anywhere | abbreviated, 1, "x y"},
      {"x --force y", "-force", anywhere, 1, "x y"},
      {"x --fo y", "-force", anywhere | abbreviated, 0, "x --fo y"},
      {"x f y", "force", anywhere | abbreviated, 1, "x y"},
      {"bob", "bob", end, 1, ""},
      // The line feed is no blank for the cut at the end.
      {"a\nb", "b", end, 1, ""},
      {"give sword bob  ", "bob", end, 1, "give sword"},
      {"give\tsword bob", "sword", anywhere, 1, "give bob"},
      {"take  all\tfrom   box", "take", anywhere, 1, "all\tfrom   box"},
      {"give", "give", start, 1, ""},
      {"give sword bob", "give", end, 0, ""},
      // An empty first word never matches a dash name.
      {"", "-force", anywhere, 0, ""},
      {"", "-force", anywhere | abbreviated, 0, ""},
      {" -force", "-force", start, 0, ""},
      {" -force", "-force", anywhere, 0, ""},
  };
  // Each case gets its own exact-size copy, so a read past the end of the text fails under the
  // sanitizer rather than reading whatever follows in the table.
  for (const row& r : rows) {
    std::unique_ptr<char[]> text = exact_copy(r.text);
    velk_fixed_string out;
    // "stale" in out shows that extract_option replaces what out held; the expected outputs never
    // contain it, even on a 0 result.
    out.append("stale");
    EXPECT_EQ(extract_option(text.get(), &out, r.name, r.flags), r.result)
        << "'" << r.text << "' / " << r.name << " / " << r.flags;
    EXPECT_STREQ(out.text, r.out) << "'" << r.text << "' / " << r.name << " / " << r.flags;
    // The stored length must agree with strlen of the text after every call, including the calls
    // that match nothing.
    EXPECT_EQ(static_cast<size_t>(out.length), strlen(out.text));
  }
  velk_fixed_string out;
  out.append("stale");
  // A null text or a null name returns 0 and still empties out.
  EXPECT_EQ(extract_option(nullptr, &out, "x", anywhere), 0);
  EXPECT_EQ(out.length, 0);
  out.append("stale");
  EXPECT_EQ(extract_option("x", &out, nullptr, anywhere), 0);
  EXPECT_EQ(out.length, 0);

  // The internal form appends to what out holds.
  out.clear();
  // Unlike extract_option, the append form keeps the "> " already in out and writes the rest after
  // it.
  out.append("> ");
  EXPECT_EQ(extract_option_append("give sword bob", &out, "sword", anywhere), 1);
  EXPECT_STREQ(out.text, "> give bob");
}

TEST(Options, StripForceOption) {
  struct row {
    const char* text;
    const char* returned;  // NULL: NULL returned; "=": the text itself
    int found;
  } rows[] = {
      {"drop all force", "drop all", 1},
      {"drop all FORCE", "drop all", 1},
      {"force", "", 1},
      {"drop all -f", "drop all", 1},
      {"drop --force all", "drop all", 1},
      {"drop all", "=", 0},
      {"Force x", "=", 0},
      {nullptr, nullptr, 0},
      {"drop all forc", "=", 0},
      {"-fo", nullptr, 1},
      {"", nullptr, 0},
  };
  for (const row& r : rows) {
    velk_fixed_string out;
    // found starts at 7 so that each row proves strip_force_option writes it, to 1 or 0.
    int found = 7;
    // Rows that remove nothing expect the text pointer back unchanged. Rows that remove the word
    // expect out.text, or nullptr when nothing is left, as for "-fo". Null and empty texts also
    // give nullptr.
    const char* got = strip_force_option(r.text, &out, &found);
    const char* label = r.text ? r.text : "NULL";
    EXPECT_EQ(found, r.found) << label;
    if (r.returned == nullptr) {
      EXPECT_EQ(got, nullptr) << label;
    } else if (strcmp(r.returned, "=") == 0) {
      EXPECT_EQ(got, r.text) << label;
    } else {
      EXPECT_EQ(got, out.text) << label;
      EXPECT_STREQ(got, r.returned) << label;
    }
    // A null found pointer is accepted, and whether the result is null stays the same as with a
    // real pointer.
    EXPECT_EQ(strip_force_option(r.text, &out, nullptr) != nullptr, r.returned != nullptr) << label;
  }
}

TEST(Options, StripOption) {
  velk_fixed_string out;
  int found = 7;
  // Removing the only word leaves nothing, so nullptr comes back even though found is 1.
  EXPECT_EQ(strip_option("-f", &out, "-force", &found), nullptr);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(strip_option("get all -f", &out, "-force", &found), "get all");
  EXPECT_EQ(found, 1);
  const char* text = "get all";
  EXPECT_EQ(strip_option(text, &out, "-force", &found), text);
  EXPECT_EQ(found, 0);
  // A null option name is no error: the text comes back unchanged with found 0.
  EXPECT_EQ(strip_option(text, &out, nullptr, &found), text);
  EXPECT_EQ(found, 0);
  // The "untouched" text checks that empty and null inputs return nullptr without writing to out.
  out.append("untouched");
  EXPECT_EQ(strip_option("", &out, "-force", &found), nullptr);
  EXPECT_EQ(strip_option(nullptr, &out, "-force", &found), nullptr);
  EXPECT_STREQ(out.text, "untouched");
  EXPECT_EQ(found, 0);
}

TEST(Options, RemoveWordsInList) {
  struct row {
    const char* text;
    const char* list;
    const char* out;
  } rows[] = {
      {"the red and the blue", "the and", "red blue"},
      {"x y x", "x y", ""},
      {"a b c", "x", "a b c"},
      {"a  b  c a", "a", "b  c"},
      {"a b c", nullptr, "a b c"},
      {nullptr, "x", "(null)"},
      {"A a b", "a", "b"},
  };
  // The rows show case-insensitive removal ("A a b" gives "b") and gaps between kept words left as
  // they were ("b  c"). A null list keeps the text, and a null text yields "(null)".
  for (const row& r : rows) {
    velk_fixed_string out;
    remove_words_in_list(r.text, &out, r.list);
    EXPECT_STREQ(out.text, r.out) << (r.text ? r.text : "NULL") << " / " << (r.list ? r.list : "NULL");
  }
  velk_fixed_string out;
  // Like extract_option_append, this keeps what out already holds and appends after "keep ".
  out.append("keep ");
  remove_words_in_list("x y", &out, "x");
  EXPECT_STREQ(out.text, "keep y");
}

// An empty list word matches the empty first word of an emptied text again and again;
// each call must come back. Run in a child under an alarm so that a hang fails the test.
TEST(Options, RemoveWordsInListEndsWithEmptyListWords) {
  struct row {
    const char* text;
    const char* list;
    const char* out;
  } rows[] = {
      {"", "", ""},
      {" ", " a", ""},
      {" x", " a", "x"},
      {"a b", "", "a b"},
      {"a b", " ", "a b"},
      {"", "\t", ""},
  };
  for (const row& r : rows) {
    // _exit leaves the child without running gtest's exit handlers. A wrong result exits with 3,
    // and a hang ends in SIGALRM; either fails ExitedWithCode(0).
    EXPECT_EXIT(
        {
          alarm(5);
          velk_fixed_string out;
          remove_words_in_list(r.text, &out, r.list);
          _exit(strcmp(out.text, r.out) == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "")
        << "'" << r.text << "' / '" << r.list << "'";
  }
}

TEST(Options, LongTextsStayWithinCapacity) {
  // 1400 repeats of "ab x " make 7000 characters, more than the out buffer can hold.
  std::string words;
  while (words.size() < 7000) words += "ab x ";
  velk_fixed_string out;
  remove_words_in_list(words.c_str(), &out, "x");
  // After the cut at capacity, no " x " may survive, and length must still equal strlen.
  EXPECT_LE(out.length, 5999);
  EXPECT_EQ(static_cast<size_t>(out.length), strlen(out.text));
  EXPECT_EQ(std::string(out.text).find(" x "), std::string::npos);

  velk_fixed_string cut;
  // "zz" occurs nowhere, so the whole text is copied to cut and stopped at capacity.
  EXPECT_EQ(extract_option(words.c_str(), &cut, "zz", anywhere), 0);
  EXPECT_EQ(cut.length, 6000);
  EXPECT_EQ(strlen(cut.text), 5999u);
}
