// Placeholder until the word utilities land: the few declarations used here.
#ifndef VELK_WORDS_H
#define VELK_WORDS_H

int words_equal(const char* a, const char* b);
int word_in_list(const char* word, const char* list);
char* next_arg(char* text);
int parse_int_arg(const char* text, int* value);

#endif
