// Placeholder until the word utilities land: minimal versions of the word operations.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "velk_words.h"

// Words end at a NUL, blank, tab or line feed, and folding turns only ASCII capitals to lower
// case.
static bool placeholder_is_delimiter(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }
static char placeholder_fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int words_equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  // At most 400 characters are compared: two words that still agree there give 0, as if they
  // differed.
  for (int i = 0; i < 400; ++i) {
    bool ea = placeholder_is_delimiter(a[i]), eb = placeholder_is_delimiter(b[i]);
    // Both words ending together means equal, so "Go" matches "go north".
    if (ea && eb) return 1;
    if (ea || eb) return 0;
    if (placeholder_fold(a[i]) != placeholder_fold(b[i])) return 0;
  }
  return 0;
}

// Skips delimiters, the word found, then the delimiters after it: "a b" gives "b", and "b" gives
// null.
char* next_arg(char* text) {
  if (text == nullptr) return nullptr;
  while (*text != '\0' && placeholder_is_delimiter(*text)) ++text;
  if (*text == '\0') return nullptr;
  while (!placeholder_is_delimiter(*text)) ++text;
  while (*text != '\0' && placeholder_is_delimiter(*text)) ++text;
  return *text == '\0' ? nullptr : text;
}

int word_in_list(const char* word, const char* list) {
  if (word == nullptr || list == nullptr) return 0;
  char* p = const_cast<char*>(list);
  // The word at list itself is tested first, since next_arg moves past the word it starts in.
  while (p != nullptr) {
    if (words_equal(word, p)) return 1;
    p = next_arg(p);
  }
  return 0;
}

int parse_int_arg(const char* text, int* value) {
  if (text == nullptr) return 0;
  // The first character must be a digit, '+', or '-' followed by a digit; leading blanks are
  // rejected.
  bool ok = (text[0] >= '0' && text[0] <= '9') || text[0] == '+' ||
            (text[0] == '-' && text[1] >= '0' && text[1] <= '9');
  if (!ok) return 0;
  long v = strtol(text, nullptr, 10);
  // Clamps where long is wider than int, so "9999999999" stores INT_MAX; text after the number is
  // ignored.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  if (value != nullptr) *value = int(v);
  return 1;
}
