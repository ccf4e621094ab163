// Base64 with the standard alphabet (A-Z, a-z, 0-9, '+', '/') and '=' padding.
// Appending is done one character at a time and only while the string's length is
// at most 5998: a character that does not fit is dropped, the cut mark is never set.
#ifndef VELK_BASE64_H
#define VELK_BASE64_H

#include "velk.h"

// The digit of a value from 0 to 63; any value above 63 gives '='.
char base64_value_char(int value);
// The value of a digit character; every other character ('=' included) gives 0.
int base64_char_value(int character);

// Appends the padded encoding of count bytes; 1 when the string's length is at most
// 5998 afterwards, else 0. NULL bytes: nothing appended, 0.
int base64_encode_append(velk_fixed_string* string, const void* bytes, int count);
// The same for the characters of text (without its NUL); NULL text: 0.
int base64_encode_string_append(velk_fixed_string* string, const char* text);

// Decoding reads up to the end of the text or the first '='; every character read
// counts as one digit (characters outside the alphabet as 0).
// Decodes into buffer; the number of bytes written, 0 on failure: an empty text, one
// starting with '=', a size below 1, or a digit that follows a full buffer.
int base64_decode_to_buffer(void* buffer, int size, const char* text);
// Appends the decoded bytes (NUL bytes too); 1 when the length is at most 5998 afterwards.
int base64_decode_append(velk_fixed_string* string, const char* text);

#endif
