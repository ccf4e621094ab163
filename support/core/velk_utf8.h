// UTF-8 decoding and ASCII transliteration: a UTF-8 text becomes printable ASCII
// (32 to 126, plus tab, line feed and carriage return). Latin letters, punctuation
// and symbols of a fixed table are spelled in ASCII; every other character becomes '.'.
#ifndef VELK_UTF8_H
#define VELK_UTF8_H

#include "velk.h"

// Decodes the sequence at p into *code_point and returns the position behind it;
// NULL (and nothing stored) at the terminating NUL. Malformed input never fails:
// a stray continuation byte gives its low six bits, a truncated sequence the bits
// gathered so far (the byte that ended it is not consumed), 0xF8 to 0xFF give '.'.
const char* utf8_decode_char(const char* p, int* code_point);

// The character to write for a control character (below 32, or 127), 0 to drop it.
int control_char_to_ascii(int c);

// The ASCII spelling of a code point (static storage), NULL when it has none.
const char* unicode_to_ascii(int code_point);

// Appends the ASCII form of text to dst: single characters with add_char, table
// texts with append. The conversion ends at the text's end or at a code point 0.
void utf8_to_ascii_append(const char* text, velk_fixed_string* dst);

// Writes the ASCII form of text into buf (at most size bytes with the NUL) and
// returns the number of characters written; 0 and no write for a NULL buf or a
// size below 1.
int utf8_to_ascii_buffer(const char* text, char* buf, int size);

#endif
