// Words, arguments and keyword lists.
//
// A word runs from a given position up to the first delimiter: NUL, space, tab or
// line feed (a carriage return is an ordinary character). Comparisons fold only the
// letters A-Z and give up after 400 characters ("no match"). A list text holds words
// separated by delimiters; its words are the word at its very start (empty when the
// list begins with a delimiter) and then each word that next_arg reaches from there.
#ifndef VELK_WORDS_H
#define VELK_WORDS_H

// Every word comparison gives up after this many characters.
enum { velk_word_compare_limit = 400 };

inline bool is_word_delimiter(char c) { return c == '\0' || c == ' ' || c == '\t' || c == '\n'; }

// Folds A-Z to a-z; every other byte stays as it is.
inline char fold_ascii_case(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// 1 when the word at a equals the word at b, case ignored. No NULL check.
int word_equal_nocase(const char* a, const char* b);
// word_equal_nocase, 0 when either is NULL.
int words_equal(const char* a, const char* b);
// Length of the word when it is a non-empty prefix of text (case ignored), else 0.
int word_prefix_nocase(const char* word, const char* text);
// Like word_prefix_nocase, but a word shorter than min_len counts only when it is
// the whole first word of text.
int word_abbrev_nocase(const char* word, const char* text, int min_len);

// Start of the second word of text, or NULL.
char* next_arg(char* text);
const char* next_arg(const char* text);
// Start of the second word on the same line (only spaces separate), or NULL.
char* next_arg_eol(char* text);
const char* next_arg_eol(const char* text);
// Start of the last word (text itself for fewer than two words), NULL for NULL.
char* last_arg(char* text);
const char* last_arg(const char* text);

// 1 when text begins an integer word ('0'-'9', '+', or '-' and a digit); the value,
// base 10, clamped to the int range, is stored through value when that is not NULL.
int parse_int_arg(const char* text, int* value);

// Word lists.
int word_in_list(const char* word, const char* list);
int word_is_in_list(const char* word, const char* list);
int list_has_word(const char* list, const char* word);
int list_has_all_words(const char* list, const char* words);
int list_has_word_prefix(const char* list, const char* word);
int list_has_all_word_prefixes(const char* list, const char* words);
int word_abbrev_in_list(const char* word, const char* list, int min_len);
// Every word of words is a prefix of some keyword; keywords are read past colour
// codes ("~" and a capital letter) and punctuation.
int keywords_match_all_words(const char* keywords, const char* words);

// Adds the word to the heap keyword line, or removes it when present; "NULL" deletes
// the line. Returns a constant user message, NULL on bad arguments.
const char* add_remove_keyword_line(const char* word, char** line);

// '*' matches any run of characters; everything else matches itself, case kept.
int glob_match(const char* text, const char* pattern);

// Copies src into dest of size bytes; 1 when it fitted, else 0 (dest then holds the
// first size - 1 characters).
int safe_strcpy(char* dest, const char* src, int size);

#endif
