// Text record files: line and field readers over a stdio stream, the tagged record
// formats (extra-description lists, key/value lists, rows of numbers) and the pooled
// extra_desc record.
//
// Every reader takes a destination and its size in bytes and never writes more than
// size bytes, the terminating NUL included; each returns the number of characters
// stored plus one, or 0 when the stream ended before anything was read. Streams are
// opened and closed by the callers; nothing here seeks.
#ifndef VELK_RECORDS_H
#define VELK_RECORDS_H

#include <cstdio>

#include "velk_hash.h"

// A small pooled record: four numbers, three owned texts and the next record of a list.
struct extra_desc {
  int num0;
  int num1;
  int num2;
  int num3;
  char* s_text;  // short text ("#S"; a file name in the TLS set-up's list), NULL when absent
  char* l_text;  // long text ("#L", may span lines; the value of a key/value pair)
  char* a_text;  // text of the "#A" line
  extra_desc* next;
};

// The process-wide pool of extra_desc records, without a lock: one thread at a time.
extern velk_bulk_pool extra_desc_pool;

// A record with every field 0 or NULL; never NULL (the pool ends the process when no
// memory can be had).
extra_desc* extra_desc_alloc();
// Frees the record's texts and gives it back to the pool.
void extra_desc_free(extra_desc* d);
// Frees every record of the list and leaves the head NULL.
void extra_desc_free_list(extra_desc** list);
// Replaces the list at dst with a deep copy of src.
void extra_desc_copy_list(extra_desc** dst, const extra_desc* src);
// Links d behind the last record of the list (d's own next is not changed).
void extra_desc_append(extra_desc** list, extra_desc* d);

// Line and field readers.
int fget_line(FILE* f, char* buf, int size);            // one line: LF, CR, NUL or end of stream
int fget_tag(FILE* f, char* tag, int size);             // the word after the next '#'
int fget_key_line(FILE* f, char* buf, int size);        // the rest of the line after the next '#'
int fget_long(FILE* f, char* buf, int size);            // a text ended by ';' or NUL
int fget_semicolon_text(FILE* f, char* buf, int size);  // one skipped character, then a text ended by ';'
int fget_tilde_text(FILE* f, char* buf, int size);      // a text ended by a '~' that starts no colour code

// Up to twelve numbers of one row; returns how many were read, the rest set to 0.
int fget_block(FILE* f, int values[12]);
int fget_dblock(FILE* f, double values[12]);

// Rows of ten numbers under a prefix and a row number.
int fget_int_row(FILE* f, const char* row_text, int* values, int count);
int fget_char_row(FILE* f, const char* row_text, char* values, int count);
void fput_int_rows(FILE* f, const char* prefix, const int* values, int count);
void fput_char_rows(FILE* f, const char* prefix, const char* values, int count);

// Extra-description lists ("#E", "#A", "#S", "#L", ended by "#end") and key/value lists.
void fput_extra_list(FILE* f, const extra_desc* list);
int fget_extra_list(FILE* f, extra_desc** list);
void fget_key_value_list(FILE* f, extra_desc** list);

// 1 when text begins with prefix, case kept (an empty prefix always); 0 for NULL.
int string_has_prefix(const char* text, const char* prefix);
// Reads one line and tests it with string_has_prefix; the line is consumed in any case.
int fget_line_has_prefix(FILE* f, const char* prefix);

#endif
