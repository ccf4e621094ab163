// Option words in command texts: finding an option word such as a trailing "force"
// or a "-force" anywhere, and handing back the text without it.
#ifndef VELK_OPTIONS_H
#define VELK_OPTIONS_H

#include "velk.h"

// Where an option may stand, and whether abbreviations count (bits, combined by OR).
enum velk_option_flags {
  option_at_start = 1,
  option_at_end = 2,
  option_anywhere = 4,
  option_abbreviated = 8,
};

// 1 when arg is a dash option abbreviating name, case kept ("-f" for "-force" or "force").
int dash_option_prefix(const char* arg, const char* name);
// 1 when the word stands for the option name under the flags.
int option_word_matches(const char* word, const char* name, int flags);
// Clears out, then 1 when the option was found; out holds the text without it.
// 0 with out empty when text or name is NULL.
int extract_option(const char* text, velk_fixed_string* out, const char* name, int flags);
// The same without clearing out and without the NULL checks.
int extract_option_append(const char* text, velk_fixed_string* out, const char* name, int flags);
// Takes the option (anywhere, abbreviated) out of text; returns the text to go on
// with: text itself, out's text, or NULL (NULL or empty text, or nothing left).
const char* strip_option(const char* text, velk_fixed_string* out, const char* name, int* found);
// Takes a trailing "force", or "-force" (abbreviated, anywhere), out of text.
const char* strip_force_option(const char* text, velk_fixed_string* out, int* found);
// Appends text to out and removes from out every occurrence of every word of list.
void remove_words_in_list(const char* text, velk_fixed_string* out, const char* list);

#endif
