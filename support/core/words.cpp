// Words, arguments and keyword lists.
#include "velk_words.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "velk.h"

// Walks both words in step. The result is 1 only when both reach a delimiter at the same index and
// every earlier pair agrees after fold_ascii_case, so a word never equals a longer or shorter one.
// Two words still running at velk_word_compare_limit give 0.
int word_equal_nocase(const char* a, const char* b) {
  for (int i = 0; i < velk_word_compare_limit; ++i) {
    bool a_ended = is_word_delimiter(a[i]);
    bool b_ended = is_word_delimiter(b[i]);
    if (a_ended && b_ended) return 1;
    if (a_ended || b_ended) return 0;
    if (fold_ascii_case(a[i]) != fold_ascii_case(b[i])) return 0;
  }
  return 0;
}

int words_equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  return word_equal_nocase(a, b);
}

// Shared by the prefix and abbreviation tests: the length of the word when its
// characters match the start of text, else 0. The first characters are compared
// whatever they are (only NUL is refused there).
static int matched_word_length(const char* word, const char* text) {
  if (word == nullptr || text == nullptr) return 0;
  if (word[0] == '\0' || text[0] == '\0') return 0;
  if (fold_ascii_case(word[0]) != fold_ascii_case(text[0])) return 0;
  // The first characters were compared above, so the loop starts at index 1. When word ends at
  // index i the result is i, whatever follows in text: a word "no" that ends at index 2, tried
  // against "north", returns 2.
  for (int i = 1; i < velk_word_compare_limit; ++i) {
    if (is_word_delimiter(word[i])) return i;
    // A NUL in text differs from any character of the word, so text is never read past its end.
    if (fold_ascii_case(word[i]) != fold_ascii_case(text[i])) return 0;
  }
  return 0;
}

int word_prefix_nocase(const char* word, const char* text) { return matched_word_length(word, text); }

// With min_len zero or less, or a matched length of at least min_len, any prefix counts. A shorter
// match counts only when text also ends there. With min_len 3, the word "n" against "north"
// matches one character, but text[1] is 'o', so the result is 0.
int word_abbrev_nocase(const char* word, const char* text, int min_len) {
  int i = matched_word_length(word, text);
  if (i == 0) return 0;
  if (min_len <= 0 || i >= min_len) return i;
  return is_word_delimiter(text[i]) ? i : 0;
}

// Returns the start of the word after the first one, passing any delimiters before the first word.
// The result is nullptr when text holds no word or only one. next_arg, last_arg and the list
// searches all step through words with it.
static const char* step_to_second_word(const char* text) {
  const char* p = text;
  while (*p != '\0' && is_word_delimiter(*p)) ++p;
  if (*p == '\0') return nullptr;
  while (!is_word_delimiter(*p)) ++p;
  while (*p != '\0' && is_word_delimiter(*p)) ++p;
  if (*p == '\0') return nullptr;
  return p;
}

const char* next_arg(const char* text) {
  if (text == nullptr) {
    hook_debug_print("Error in next_arg(), NULL pointer passed in.", VELK_MSG_PROGRESS, VELK_CAT_UTILITIES);
    return nullptr;
  }
  return step_to_second_word(text);
}

char* next_arg(char* text) { return const_cast<char*>(next_arg(static_cast<const char*>(text))); }

// Unlike next_arg, only blanks separate words and a newline ends the text. "say hi\nfoo" gives
// "hi\nfoo", while "say\nhi" stops at the newline after "say" and gives nullptr.
const char* next_arg_eol(const char* text) {
  if (text == nullptr) {
    hook_debug_print("Error in next_arg_eol(), NULL pointer passed in.", VELK_MSG_PROGRESS,
                     VELK_CAT_UTILITIES);
    return nullptr;
  }
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '\0' || *p == '\n') return nullptr;
  while (*p != '\0' && *p != ' ' && *p != '\n') ++p;
  while (*p == ' ') ++p;
  if (*p == '\0' || *p == '\n') return nullptr;
  return p;
}

char* next_arg_eol(char* text) { return const_cast<char*>(next_arg_eol(static_cast<const char*>(text))); }

// Steps from word to word until there is no next word and returns the last start reached, so "a b
// c" gives "c". A text with one word or none is returned itself, leading delimiters included.
const char* last_arg(const char* text) {
  if (text == nullptr) {
    hook_debug_print("Error in last_arg(), NULL pointer passed in.", VELK_MSG_PROGRESS, VELK_CAT_UTILITIES);
    return nullptr;
  }
  const char* p = text;
  while (const char* next = step_to_second_word(p)) p = next;
  return p;
}

char* last_arg(char* text) { return const_cast<char*>(last_arg(static_cast<const char*>(text))); }

// Accepts text starting with a digit, with '+', or with '-' followed by a digit. strtol then reads
// as far as it can, so "-12abc" stores -12, while "-x" gives 0 and leaves *value unchanged. value
// may be null to test only the form.
int parse_int_arg(const char* text, int* value) {
  if (text == nullptr) return 0;
  char c = text[0];
  bool digit = c >= '0' && c <= '9';
  bool negative_number = c == '-' && text[1] >= '0' && text[1] <= '9';
  if (!digit && c != '+' && !negative_number) return 0;
  // long is 64 bits here: clamp to the int range, as a 32-bit strtol saturates.
  long parsed = strtol(text, nullptr, 10);
  // Example: "99999999999" parses past INT_MAX and is stored as 2147483647.
  if (parsed > INT_MAX) parsed = INT_MAX;
  if (parsed < INT_MIN) parsed = INT_MIN;
  if (value != nullptr) *value = static_cast<int>(parsed);
  return 1;
}

// ---------------------------------------------------------------------------
// Word lists: the word at the list's start, then each word next_arg reaches.

typedef int (*word_test)(const char* word, const char* list_word, int min_len);

// The three tests share the word_test signature so that one search loop serves them all. Lengths
// are reduced to 1 or 0.
static int test_equal(const char* word, const char* list_word, int) { return word_equal_nocase(word, list_word); }
static int test_prefix(const char* word, const char* list_word, int) {
  return word_prefix_nocase(word, list_word) != 0;
}
static int test_abbrev(const char* word, const char* list_word, int min_len) {
  return word_abbrev_nocase(word, list_word, min_len) != 0;
}

static int list_search(const char* word, const char* list, word_test test, int min_len) {
  for (const char* w = list; w != nullptr; w = step_to_second_word(w)) {
    if (test(word, w, min_len)) return 1;
  }
  return 0;
}

// Every word of words passes against some word of the list.
static int list_search_all(const char* list, const char* words, word_test test) {
  // Each word of words is searched for on its own, so repeated words need only one list word: "red
  // red" against "red blue" gives 1.
  for (const char* w = words; w != nullptr; w = step_to_second_word(w)) {
    if (!list_search(w, list, test, 0)) return 0;
  }
  return 1;
}

// word_is_in_list and list_has_word below run this same test; list_has_word takes its arguments in
// the other order.
int word_in_list(const char* word, const char* list) {
  if (word == nullptr || list == nullptr) return 0;
  return list_search(word, list, test_equal, 0);
}

int word_is_in_list(const char* word, const char* list) { return word_in_list(word, list); }

int list_has_word(const char* list, const char* word) { return word_in_list(word, list); }

int list_has_all_words(const char* list, const char* words) {
  if (words == nullptr || list == nullptr) return 0;
  return list_search_all(list, words, test_equal);
}

int list_has_word_prefix(const char* list, const char* word) {
  if (word == nullptr || list == nullptr) return 0;
  return list_search(word, list, test_prefix, 0);
}

// A null words means there is nothing to look for and gives 1, while a null list gives 0.
// list_has_all_words gives 0 for either.
int list_has_all_word_prefixes(const char* list, const char* words) {
  if (words == nullptr) return 1;
  if (list == nullptr) return 0;
  return list_search_all(list, words, test_prefix);
}

int word_abbrev_in_list(const char* word, const char* list, int min_len) {
  if (word == nullptr || list == nullptr) return 0;
  return list_search(word, list, test_abbrev, min_len);
}

// Moves past everything that is not a letter or digit; "~" and a capital letter
// is passed as one colour code.
static const char* skip_to_keyword_text(const char* p) {
  // Returns at the first letter or digit, or at the NUL. Without the pair rule the capital after
  // '~' would count as keyword text: "~Gsword" reaches "sword", not "Gsword".
  for (;;) {
    char c = *p;
    if (c == '\0') return p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return p;
    if (c == '~' && p[1] >= 'A' && p[1] <= 'Z') {
      p += 2;
    } else {
      ++p;
    }
  }
}

// Null keywords or words give 1. For each word the keywords are scanned from their start, passing
// colour codes and punctuation, until the word is a prefix of a keyword. A word that fits no
// keyword gives 0. With keywords "~Ylong sword", the word "sw" passes "long" and then matches
// "sword".
int keywords_match_all_words(const char* keywords, const char* words) {
  if (keywords == nullptr || words == nullptr) return 1;
  for (const char* w = words; w != nullptr; w = step_to_second_word(w)) {
    const char* position = keywords;
    for (;;) {
      position = skip_to_keyword_text(position);
      if (word_prefix_nocase(w, position) != 0) break;
      position = step_to_second_word(position);
      if (position == nullptr) return 0;
    }
  }
  return 1;
}

// Appends the word at src, up to its delimiter.
static void append_word(velk_fixed_string* out, const char* src) {
  for (const char* p = src; !is_word_delimiter(*p); ++p) out->add_char(*p);
}

// Toggles word in the list owned by *line, which is built with hook_strdup and released with
// hook_free_string. The word NULL deletes the whole list. A word already present is removed, every
// copy of it. Any other word goes to the front, so "red blue" with "green" becomes "green red
// blue". The result is a fixed message, or nullptr on a null argument.
const char* add_remove_keyword_line(const char* word, char** line) {
  if (line == nullptr || word == nullptr) {
    hook_debug_print("Error in add_remove_keyword_line(), null dest?", VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
    return nullptr;
  }
  if (word_equal_nocase(word, "NULL")) {
    if (*line == nullptr) return "List is already empty.";
    hook_free_string(line);
    return "List deleted.";
  }
  velk_fixed_string built;
  if (word_in_list(word, *line)) {
    bool first = true;
    for (const char* w = *line; w != nullptr; w = step_to_second_word(w)) {
      if (word_equal_nocase(word, w)) continue;
      if (!first) built.add_char(' ');
      append_word(&built, w);
      first = false;
    }
    hook_free_string(line);
    // When the removed word was the only one, built stays empty and *line gets no new string.
    if (built.length > 0) *line = hook_strdup(built.text);
    return "Keyword removed.";
  }
  append_word(&built, word);
  if (*line != nullptr) {
    built.append(" ");
    built.append(*line);
  }
  hook_free_string(line);
  *line = hook_strdup(built.text);
  return "Keyword added.";
}

// 1 when the segment (length characters, none of them NUL) matches text at its start;
// strncmp stops at the end of a shorter text with a difference.
static bool segment_matches(const char* text, const char* segment, size_t length) {
  return strncmp(text, segment, length) == 0;
}

// Here '*' stands for any run of characters, including none, and every other character must match
// exactly, case included. Characters before the first star are compared one by one. Each later
// segment is taken at its earliest place in the rest of text, and the segment after the last star
// must end the text. "*b*" against "abc" finds "b" at index 1, then meets the pattern's end and
// gives 1.
int glob_match(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  const char* t = text;
  const char* p = pattern;
  while (*p != '*') {
    if (*p == '\0') return *t == '\0';
    if (*t != *p) return 0;
    ++t;
    ++p;
  }
  for (;;) {
    while (*p == '*') ++p;
    if (*p == '\0') return 1;
    const char* segment_end = strchr(p, '*');
    if (segment_end == nullptr) {
      // The last segment must meet the end of the text.
      size_t segment_length = strlen(p);
      size_t rest = strlen(t);
      if (rest < segment_length) return 0;
      return memcmp(t + rest - segment_length, p, segment_length) == 0;
    }
    size_t segment_length = static_cast<size_t>(segment_end - p);
    while (!segment_matches(t, p, segment_length)) {
      // The segment is not empty, so it cannot match at the NUL; reaching the NUL means the
      // segment does not occur.
      if (*t == '\0') return 0;
      ++t;
    }
    t += segment_length;
    p = segment_end;
  }
}

// Returns 1 only when src fits in size bytes together with its NUL. Otherwise the first size-1
// characters are kept, the copy is ended, src is logged and the result is 0: size 4 with "abcd"
// leaves "abc". A null src leaves dest empty.
int safe_strcpy(char* dest, const char* src, int size) {
  if (dest == nullptr) {
    hook_debug_print("Error in safe_strcpy(), NULL dest.", VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
    return 0;
  }
  if (size < 1) {
    hook_debug_print("Error in safe_strcpy(), dest too short.", VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
    return 0;
  }
  if (src == nullptr) {
    dest[0] = '\0';
    hook_debug_print("Error in safe_strcpy(), NULL src.", VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
    return 0;
  }
  for (int i = 0; i < size; ++i) {
    dest[i] = src[i];
    if (src[i] == '\0') return 1;
  }
  dest[size - 1] = '\0';
  velk_fixed_string report;
  report.append("Error in safe_strcpy(), src overflow. String was: ->");
  report.append(src);
  report.append("<-");
  hook_debug_print(report.text, VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
  return 0;
}
