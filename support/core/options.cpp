// Option words in command texts.
#include "velk_options.h"

#include "velk_words.h"

int dash_option_prefix(const char* arg, const char* name) {
  if (arg == nullptr || name == nullptr) return 0;
  int dashes = 0;
  while (name[dashes] == '-') ++dashes;
  const char* a = arg;
  if (dashes > 0) {
    for (int i = 0; i < dashes; ++i, ++a) {
      if (*a != '-') return 0;
    }
  } else {
    if (arg[0] != '-' || arg[1] == '-') return 0;
    a = arg + 1;
  }
  const char* n = name + dashes;
  // The first character after the dashes must be the name's, even when both end there.
  if (*a != *n) return 0;
  for (;;) {
    if (*a == '\0' || *a == ' ') return 1;  // the argument's word ends (a tab does not end it)
    ++a;
    ++n;
    if (*a == '\0' || *a == ' ') return 1;
    if (*n == '\0' || *a != *n) return 0;
  }
}

int option_word_matches(const char* word, const char* name, int flags) {
  if (name[0] == '-') {
    // A doubled dash is accepted ("--force" for "-force"). An empty word has no first
    // character to drop: looking past it would read the next word or beyond the text.
    if (!is_word_delimiter(word[0]) && word_equal_nocase(word + 1, name)) return 1;
    if (flags & option_abbreviated) return word_abbrev_nocase(word, name, 2) != 0;
    return word_equal_nocase(word, name);
  }
  if (flags & option_abbreviated) return word_prefix_nocase(word, name) != 0;
  return word_equal_nocase(word, name);
}

// The text after the word at p and the delimiters after it.
static const char* after_word(const char* p) {
  while (!is_word_delimiter(*p)) ++p;
  while (*p != '\0' && is_word_delimiter(*p)) ++p;
  return p;
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Cuts out's text at the start of the blanks before its last blank-separated word;
// empty when no blank stands before that word.
static void cut_last_word(velk_fixed_string* out) {
  int end = out->length < velk_fixed_string::capacity ? out->length : velk_fixed_string::capacity - 1;
  while (end > 0 && is_blank(out->text[end - 1])) --end;
  while (end > 0 && !is_blank(out->text[end - 1])) --end;
  while (end > 0 && is_blank(out->text[end - 1])) --end;
  out->text[end] = '\0';
  out->length = end;
}

static void append_word(velk_fixed_string* out, const char* p) {
  velk_fixed_string word;
  word.assign_first_word(p);
  out->append(word.text);
}

int extract_option_append(const char* text, velk_fixed_string* out, const char* name, int flags) {
  if ((flags & (option_at_start | option_anywhere)) && option_word_matches(text, name, flags)) {
    out->append(after_word(text));
    return 1;
  }
  if ((flags & (option_at_end | option_anywhere)) && option_word_matches(last_arg(text), name, flags)) {
    out->append(text);
    cut_last_word(out);
    return 1;
  }
  if (!(flags & option_anywhere)) return 0;
  append_word(out, text);
  for (const char* w = next_arg(text); w != nullptr; w = next_arg(w)) {
    if (option_word_matches(w, name, flags)) {
      const char* rest = after_word(w);
      if (*rest != '\0') {
        out->append(" ");
        out->append(rest);
      }
      return 1;
    }
    out->append(" ");
    append_word(out, w);
  }
  return 0;
}

int extract_option(const char* text, velk_fixed_string* out, const char* name, int flags) {
  if (out == nullptr) return 0;
  out->clear();
  if (text == nullptr || name == nullptr) return 0;
  return extract_option_append(text, out, name, flags);
}

const char* strip_option(const char* text, velk_fixed_string* out, const char* name, int* found) {
  if (found != nullptr) *found = 0;
  if (text == nullptr || text[0] == '\0') return nullptr;
  out->clear();
  if (name == nullptr) return text;
  if (!extract_option_append(text, out, name, option_anywhere | option_abbreviated)) return text;
  if (found != nullptr) *found = 1;
  return out->length == 0 ? nullptr : out->text;
}

const char* strip_force_option(const char* text, velk_fixed_string* out, int* found) {
  out->clear();
  if (text != nullptr && extract_option_append(text, out, "force", option_at_end)) {
    if (found != nullptr) *found = 1;
    return out->text;
  }
  return strip_option(text, out, "-force", found);
}

void remove_words_in_list(const char* text, velk_fixed_string* out, const char* list) {
  out->append(text);
  if (list == nullptr) return;
  velk_fixed_string scratch;
  for (const char* word = list; word != nullptr; word = next_arg(word)) {
    for (;;) {
      scratch.clear();
      if (!extract_option_append(out->text, &scratch, word, option_anywhere)) break;
      int shortened = scratch.length < velk_fixed_string::capacity ? scratch.length : velk_fixed_string::capacity - 1;
      int before = out->length < velk_fixed_string::capacity ? out->length : velk_fixed_string::capacity - 1;
      // An extraction that takes nothing away (an empty list word) would find it again for ever.
      if (shortened >= before) break;
      out->clear();
      out->append(scratch.text);
    }
  }
}
