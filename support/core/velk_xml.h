// A small tag-level XML reader and writer for settings files. There is no document
// tree: the reader walks a character source tag by tag and keeps a stack of the open
// tags; the writer emits tags, escaped text and the declaration, indenting nested
// elements by two blanks per level. Any character source or sink can stand behind them;
// the file classes work over a stdio FILE that they never open, position or close.
#ifndef VELK_XML_H
#define VELK_XML_H

#include <cstdio>

// One open tag.
struct xml_tag_stack_entry {
  char name[1000];  // at most 999 characters
  xml_tag_stack_entry* next;
};

class velk_xml_reader {
public:
  xml_tag_stack_entry* tag_stack;

  velk_xml_reader();
  // The next character of the source, 0 to 255, or -1 at its end.
  virtual int read_char() = 0;
  virtual ~velk_xml_reader();
  velk_xml_reader(const velk_xml_reader&) = delete;
  velk_xml_reader& operator=(const velk_xml_reader&) = delete;

  // 1 when line (the first line of a file, without its line end) declares both a
  // version and an encoding.
  int check_xml_header_string(const char* line);
  // 1: an opening tag was read, stored and pushed. 0: a closing tag was read and popped,
  // the source ended, or the tag could not be read.
  int read_tag(char* dest, int size);
  // The text of the element opened last, then its closing tag.
  int read_data(char* dest, int size);
  // The same for a decimal number.
  int read_data(int* dest);
  // Passes over the rest of the element opened last, through its closing tag.
  void skip_data();
  // A CDATA section of hexadecimal digit pairs; returns the number of bytes stored.
  int read_cdata(char* dest, int size);

  // Building blocks.
  int read_block(char* dest, int size, int tag_flag);
  int skip_chunk();
  void pop_stack_entry(const char* text);
  void compact_string(char* text);

private:
  void push_tag(const char* text);
};

class velk_xml_file_reader : public velk_xml_reader {
public:
  FILE* file;  // not owned

  explicit velk_xml_file_reader(FILE* f);
  ~velk_xml_file_reader() override;
  int read_char() override;
};

class velk_xml_writer {
public:
  int depth;
  xml_tag_stack_entry* tag_stack;

  velk_xml_writer();
  // Writes text unchanged; the result is the sink's (negative on a write error).
  virtual int write_text(const char* text) = 0;
  virtual ~velk_xml_writer();
  velk_xml_writer(const velk_xml_writer&) = delete;
  velk_xml_writer& operator=(const velk_xml_writer&) = delete;

  int write_header();
  void write_tag(const char* name, int newline, const char* attributes);
  void write_string(const char* text);
  int end_tag(const char* name, int indent);
  int write_empty_tag(const char* name, const char* attributes);
  int write_newline();
  void write_indent();
  void write_cdata(const unsigned char* bytes, int count);
};

class velk_xml_file_writer : public velk_xml_writer {
public:
  FILE* file;  // not owned

  explicit velk_xml_file_writer(FILE* f);
  ~velk_xml_file_writer() override;
  int write_text(const char* text) override;
};

#endif
