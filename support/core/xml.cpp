// XML reader and writer for settings files.
#include <cstdio>
#include <cstring>
#include <new>

#include "velk.h"
#include "velk_words.h"
#include "velk_xml.h"

// Every message from the reader and writer goes out under VELK_CAT_XML.
static void xml_report(const char* text, int message_class) {
  hook_debug_print(text, message_class, VELK_CAT_XML);
}

// The tag stack shared by reader and writer: entries come from the ordinary allocator.
static void tag_stack_push(xml_tag_stack_entry** stack, const char* name) {
  // When memory runs out, the push is reported and skipped, so the next pop meets the entry below.
  // An entry belongs to the stack until pop_stack_entry, end_tag or tag_stack_free deletes it.
  xml_tag_stack_entry* entry = new (std::nothrow) xml_tag_stack_entry;
  if (entry == nullptr) {
    xml_report("Error in velk_xml tag stack, out of memory.", VELK_MSG_RESOURCE);
    return;
  }
  snprintf(entry->name, sizeof(entry->name), "%s", name);  // cut at 999 characters
  entry->next = *stack;
  *stack = entry;
}

// Both destructors call this, so tags still open at the end are freed.
static void tag_stack_free(xml_tag_stack_entry** stack) {
  while (*stack != nullptr) {
    xml_tag_stack_entry* entry = *stack;
    *stack = entry->next;
    delete entry;
  }
}

// Printable ASCII only. A tab, a line end or any byte above 126 makes read_block refuse the whole
// block.
static bool is_plain_char(int c) { return c >= 32 && c <= 126; }

static bool is_hex_digit(int c, unsigned* value) {
  if (c >= '0' && c <= '9') *value = unsigned(c - '0');
  else if (c >= 'a' && c <= 'f') *value = unsigned(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F') *value = unsigned(c - 'A' + 10);
  else return false;
  return true;
}

// A destination and its size, checked before reading; reports what is wrong.
static bool destination_usable(const void* dest, int size, const char* null_message,
                               const char* small_message) {
  if (dest == nullptr) {
    xml_report(null_message, VELK_MSG_MISUSE);
    return false;
  }
  if (size <= 0) {
    xml_report(small_message, VELK_MSG_MISUSE);
    return false;
  }
  return true;
}

// Reads and drops characters up to and including the next '<'; 0 at the end of the source.
static int drop_to_open_bracket(velk_xml_reader* reader) {
  // Any text before the bracket is discarded.
  for (;;) {
    int c = reader->read_char();
    if (c == -1) return 0;
    if (c == '<') return 1;
  }
}

// ---------------------------------------------------------------------------
// Reader

velk_xml_reader::velk_xml_reader() : tag_stack(nullptr) {}

velk_xml_reader::~velk_xml_reader() { tag_stack_free(&tag_stack); }

void velk_xml_reader::push_tag(const char* text) { tag_stack_push(&tag_stack, text); }

static const char* skip_spaces(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// One attribute of the declaration: = and a double-quoted value. Returns the position
// behind it, or NULL after reporting the label that applies.
static const char* header_attribute_value(const char* p, const char* no_value,
                                          const char* no_open_quote, const char* no_close_quote) {
  // Only the closing quote is looked for; the value between the quotes is not examined. For
  // version = "1.0" encoding="x" the result points at the e of encoding.
  p = skip_spaces(p);
  if (*p != '=') {
    xml_report(no_value, VELK_MSG_PROTOCOL);
    return nullptr;
  }
  p = skip_spaces(p + 1);
  if (*p != '"') {
    xml_report(no_open_quote, VELK_MSG_PROTOCOL);
    return nullptr;
  }
  const char* close = strchr(p + 1, '"');
  if (close == nullptr) {
    xml_report(no_close_quote, VELK_MSG_PROTOCOL);
    return nullptr;
  }
  return skip_spaces(close + 1);
}

// The first word must equal "<?xml" as words_equal compares it. Then version and encoding may come
// in either order until the text ends or "?>" follows a value; any other name fails at once. The
// line <?xml version="1.0" encoding="ISO-8859-1"?> reads both attributes, stops at "?>" and gives
// 1.
int velk_xml_reader::check_xml_header_string(const char* line) {
  if (!words_equal(line, "<?xml")) {
    xml_report("Warning in velk_xml_reader::check_xml_header_string(), missing opening '<?xml' tag.",
               VELK_MSG_PROTOCOL);
    return 0;
  }
  const char* p = next_arg(line);
  if (p == nullptr) {
    xml_report("Warning in velk_xml_reader::check_xml_header_string(), didn't get either version or encoding.",
               VELK_MSG_PROTOCOL);
    return 0;
  }
  bool have_version = false, have_encoding = false;
  for (;;) {
    // Names are compared by case and by prefix only, so "versions" is taken as version and then
    // fails for lack of '='.
    if (strncmp(p, "version", 7) == 0) {
      p = header_attribute_value(
          p + 7,
          "Warning in velk_xml_reader::check_xml_header_string(), 'version' tag found, but no version.",
          "Warning in velk_xml_reader::check_xml_header_string(), 'version' tag found, but no opening version quote.",
          "Warning in velk_xml_reader::check_xml_header_string(), 'version' tag found, but no closing version quote.");
      if (p == nullptr) return 0;
      have_version = true;
    } else if (strncmp(p, "encoding", 8) == 0) {
      p = header_attribute_value(
          p + 8,
          "Warning in velk_xml_reader::check_xml_header_string(), 'encoding' tag found, but no encoding.",
          "Warning in velk_xml_reader::check_xml_header_string(), 'encoding' tag found, but no opening encoding quote.",
          "Warning in velk_xml_reader::check_xml_header_string(), 'encoding' tag found, but no closing encoding quote.");
      if (p == nullptr) return 0;
      have_encoding = true;
    } else {
      xml_report("Warning in velk_xml_reader::check_xml_header_string(), unknown tag found.",
                 VELK_MSG_PROTOCOL);
      return 0;
    }
    // Any other text after a value goes round again and must begin another attribute name.
    if (*p == '\0' || (p[0] == '?' && p[1] == '>')) break;
  }
  if (have_version && have_encoding) return 1;
  if (have_version)
    xml_report("Warning in velk_xml_reader::check_xml_header_string(), didn't get encoding.",
               VELK_MSG_PROTOCOL);
  else
    xml_report("Warning in velk_xml_reader::check_xml_header_string(), didn't get version.",
               VELK_MSG_PROTOCOL);
  return 0;
}

// Decodes &lt;, &gt; and &amp; in place. Each entity shrinks to one character, so the write
// position never passes the read position. There is one pass only, so "a&amp;lt;" becomes "a&lt;".
// Any other '&' is reported and kept as it stands.
void velk_xml_reader::compact_string(char* text) {
  if (text == nullptr) return;
  char* out = text;
  const char* in = text;
  while (*in != '\0') {
    if (*in == '&') {
      if (strncmp(in, "&lt;", 4) == 0) {
        *out++ = '<';
        in += 4;
        continue;
      }
      if (strncmp(in, "&gt;", 4) == 0) {
        *out++ = '>';
        in += 4;
        continue;
      }
      if (strncmp(in, "&amp;", 5) == 0) {
        *out++ = '&';
        in += 5;
        continue;
      }
      xml_report("Warning in velk_xml_reader::compact_string(), unknown '&' conversion found?",
                 VELK_MSG_WARNING);
    }
    *out++ = *in++;
  }
  *out = '\0';
}

// Reads up to the next '<' or '>' and consumes that bracket. tag_flag names the bracket that
// should end the block: '>' for a tag, '<' for text before a closing tag. The other bracket is
// reported but still ends the block. The result is 0 at the end of the source or when the block
// held a character that is not plain, else 1 after compact_string.
int velk_xml_reader::read_block(char* dest, int size, int tag_flag) {
  if (!destination_usable(dest, size, "Error in velk_xml_reader::read_block(), NULL dest?",
                          "Error in velk_xml_reader::read_block(), dest is too small?"))
    return 0;
  int stored = 0;
  bool bad = false;
  int c;
  for (;;) {
    c = read_char();
    if (c == -1) {
      dest[stored] = '\0';
      xml_report("Warning in velk_xml_reader::read_block(), file corruption - got EOF before trailing bracket.",
                 VELK_MSG_WARNING);
      return 0;
    }
    if (c == '<' || c == '>') break;
    // Characters past size-1 are read and dropped without a report: size 4 with "abcdef>" stores
    // "abc".
    if (stored < size - 1) {
      dest[stored++] = char(c);
      if (!is_plain_char(c)) bad = true;
    }
  }
  if (tag_flag && c == '<')
    xml_report("Warning in velk_xml_reader::read_block(), got second open bracket?", VELK_MSG_WARNING);
  if (!tag_flag && c == '>')
    xml_report("Warning in velk_xml_reader::read_block(), got second closing bracket?", VELK_MSG_WARNING);
  dest[stored] = '\0';
  // dest still holds the raw block here, but callers take 0 as a failed read.
  if (bad) return 0;
  compact_string(dest);
  return 1;
}

// Consumes everything through the next '<', so skip_data drops the text between tags. The result
// is 0 at the end of the source.
int velk_xml_reader::skip_chunk() {
  for (;;) {
    int c = read_char();
    if (c == -1) return 0;
    if (c == '<') return 1;
    if (c == '>')
      xml_report("Warning in velk_xml_reader::skip_chunk(), got closing bracket?", VELK_MSG_WARNING);
  }
}

// Always removes the top entry, whether its name matches or not; a mismatch is reported and
// nothing deeper is searched. With b on top of a, "/a" pops b and leaves a open. Text without a
// leading '/' is reported and used whole as the name.
void velk_xml_reader::pop_stack_entry(const char* text) {
  const char* name = text;
  if (text[0] == '/') {
    name = text + 1;
  } else {
    velk_fixed_string message;
    message.append("Warning in velk_xml_reader::pop_stack_entry() - got bad closing tag '");
    message.append(text);
    message.append("'?");
    xml_report(message.text, VELK_MSG_WARNING);
  }
  // A closing tag that meets an empty stack pops nothing and is not reported.
  if (tag_stack == nullptr) return;
  xml_tag_stack_entry* entry = tag_stack;
  tag_stack = entry->next;
  if (strcmp(entry->name, name) != 0) {
    velk_fixed_string message;
    message.append("Warning in velk_xml_reader::pop_stack_entry() - popped tag '");
    message.append(name);
    message.append("' did not match expected tag '");
    message.append(entry->name);
    message.append("'.");
    xml_report(message.text, VELK_MSG_WARNING);
  }
  delete entry;
}

// The stored tag is the whole text between the brackets. A closing tag pops the stack and gives 0,
// the same result as the end of the source or a bad block, so a loop over child tags ends when
// their parent closes.
int velk_xml_reader::read_tag(char* dest, int size) {
  if (!destination_usable(dest, size, "Error in velk_xml_reader::read_tag(), NULL dest?",
                          "Error in velk_xml_reader::read_tag(), dest is too small?"))
    return 0;
  if (!drop_to_open_bracket(this)) return 0;
  if (!read_block(dest, size, 1)) return 0;
  if (dest[0] == '/') {
    pop_stack_entry(dest);
    return 0;
  }
  push_tag(dest);
  return 1;
}

// Remembers the entry on top, then reads tags, pushing openings and popping closings, until a
// closing tag pops the remembered entry. Blocks starting with '!' are neither pushed nor popped.
// After <a>, the input "<b>x</b></a>" pushes b, drops "x", pops b, then pops a and returns.
void velk_xml_reader::skip_data() {
  if (tag_stack == nullptr) {
    xml_report("Error in velk_xml_reader::skip_data() - you must read at least the opening tag before skipping data.",
               VELK_MSG_MISUSE);
    return;
  }
  const xml_tag_stack_entry* skipped = tag_stack;
  char block[1000];
  for (;;) {
    if (!skip_chunk()) {
      xml_report("Warning in velk_xml_reader::skip_data() - unable to read chunk?", VELK_MSG_WARNING);
      return;
    }
    if (!read_block(block, sizeof(block), 1)) {
      xml_report("Warning in velk_xml_reader::skip_data() - unable to read block?", VELK_MSG_WARNING);
      return;
    }
    if (block[0] == '!') continue;
    if (block[0] == '/') {
      // This is decided before the pop, because the pop moves tag_stack and deletes the entry.
      bool done = (tag_stack == skipped);
      pop_stack_entry(block);
      if (done) return;
      continue;
    }
    push_tag(block);
  }
}

// Meant to follow read_tag. The text runs to the next '<', then the closing tag is read and
// popped. "<name>Bob</name>" stores "Bob", and "<a></a>" stores an empty string and gives 1. When
// the text is refused, the closing tag stays unread and the stack is unchanged.
int velk_xml_reader::read_data(char* dest, int size) {
  if (!destination_usable(dest, size, "Error in velk_xml_reader::read_data(char[]), NULL dest?",
                          "Error in velk_xml_reader::read_data(char[]), dest is too small?"))
    return 0;
  if (!read_block(dest, size, 0)) return 0;
  char closing[1000];
  // The result is not checked; pop_stack_entry reports a closing tag that does not match.
  read_block(closing, sizeof(closing), 1);
  pop_stack_entry(closing);
  return 1;
}

// The text is read into 100 bytes, so anything past 99 characters is cut. A non-number is reported
// and gives 0, but the closing tag is still consumed and popped, so the stack stays in step with
// the source.
int velk_xml_reader::read_data(int* dest) {
  if (dest == nullptr) {
    xml_report("Error in velk_xml_reader::read_data(int), NULL dest?", VELK_MSG_MISUSE);
    return 0;
  }
  char block[100];
  if (!read_block(block, sizeof(block), 0)) return 0;
  int result = parse_int_arg(block, dest);
  if (!result) {
    velk_fixed_string message;
    message.append("Warning in velk_xml_reader::read_data(int) - got non-number'");
    message.append(block);
    message.append("'.");
    xml_report(message.text, VELK_MSG_WARNING);
  }
  read_block(block, sizeof(block), 1);
  pop_stack_entry(block);
  return result;
}

// Expects "<![CDATA[" as the next tag, then pairs hexadecimal digits into bytes. Other characters,
// such as line ends and the ']' of "]]>", are passed over. Reading stops at a bracket or after
// size bytes, and skip_data then consumes the rest of the enclosing element. "0aFF" stores 0x0a
// and 0xff; an odd last digit is not stored.
int velk_xml_reader::read_cdata(char* dest, int size) {
  if (!destination_usable(dest, size, "Error in velk_xml_reader::read_cdata(), NULL dest?",
                          "Error in velk_xml_reader::read_cdata(), dest is too small?"))
    return 0;
  if (!drop_to_open_bracket(this)) return 0;
  static const char header[] = "![CDATA[";
  // With size 8 or less, fewer than eight characters are read and the test below refuses the
  // header.
  int header_length = size - 1 < 8 ? size - 1 : 8;
  char got[9];
  for (int i = 0; i < header_length; ++i) {
    int c = read_char();
    if (c == -1) return 0;
    got[i] = char(c);
  }
  if (header_length != 8 || memcmp(got, header, 8) != 0) {
    xml_report("Warning in velk_xml_reader::read_cdata(), did not get ![CDATA[ header.", VELK_MSG_WARNING);
    return 0;
  }
  int stored = 0;
  unsigned value = 0;
  int digits = 0;
  while (stored < size) {
    int c = read_char();
    if (c == -1) return 0;
    if (c == '<' || c == '>') break;
    unsigned digit;
    if (!is_hex_digit(c, &digit)) continue;
    // value keeps shifting, but only its low byte is stored, which after each second digit is the
    // last pair read.
    value = (value << 4) | digit;
    if (++digits % 2 == 0) dest[stored++] = char(value & 0xFF);
  }
  skip_data();
  return stored;
}

// A null handle is reported, yet the object is still built and read_char reports the end of the
// source at once.
velk_xml_file_reader::velk_xml_file_reader(FILE* f) : file(f) {
  if (f == nullptr)
    xml_report("Error in velk_xml_file_reader::velk_xml_file_reader(), NULL file handle.",
               VELK_MSG_RESOURCE);
}

// The stream is left open; whoever passed it in closes it.
velk_xml_file_reader::~velk_xml_file_reader() { file = nullptr; }

// A reader built without a file reads nothing.
int velk_xml_file_reader::read_char() { return file == nullptr ? -1 : fgetc(file); }

// ---------------------------------------------------------------------------
// Writer

velk_xml_writer::velk_xml_writer() : depth(0), tag_stack(nullptr) {}

velk_xml_writer::~velk_xml_writer() { tag_stack_free(&tag_stack); }

// The declaration names ISO-8859-1, while write_text passes bytes through unchanged. The result
// comes from this one write.
int velk_xml_writer::write_header() {
  return write_text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n");
}

void velk_xml_writer::write_indent() {
  for (int i = 0; i < depth; ++i) write_text("  ");
}

// Escapes the three characters that compact_string decodes, so plain printable text written here
// reads back unchanged through read_data. For example, "a<b" goes out as "a&lt;b". Other
// characters go out one at a time through a two-byte buffer.
void velk_xml_writer::write_string(const char* text) {
  if (text == nullptr) {
    xml_report("Error in velk_xml_writer::write_string(), NULL data.\n", VELK_MSG_MISUSE);
    return;
  }
  char single[2] = {0, 0};
  for (; *text != '\0'; ++text) {
    switch (*text) {
      case '<': write_text("&lt;"); break;
      case '>': write_text("&gt;"); break;
      case '&': write_text("&amp;"); break;
      default:
        single[0] = *text;
        write_text(single);
    }
  }
}

// Pushes the name so that end_tag can close it without being told, writes the name escaped and the
// attributes as given, then raises depth so children indent one level further. With newline 0,
// text can follow on the same line. At depth 1, write_tag("name", 0, nullptr), write_string("Bob")
// and end_tag(nullptr, 0) give "  <name>Bob</name>" and a line end.
void velk_xml_writer::write_tag(const char* name, int newline, const char* attributes) {
  if (name == nullptr) {
    xml_report("Error in velk_xml_writer::write_tag(), NULL tag.\n", VELK_MSG_MISUSE);
    return;
  }
  tag_stack_push(&tag_stack, name);
  write_indent();
  write_text("<");
  write_string(name);
  if (attributes != nullptr) {
    write_text(" ");
    write_text(attributes);
  }
  write_text(newline ? ">\n" : ">");
  ++depth;
}

// Lowers depth first so the closing tag lines up with its opening tag. The name written comes from
// the stack; the argument, when not null, is only compared with it. On an empty stack a
// placeholder name is written and depth still goes down. The result comes from the final write.
int velk_xml_writer::end_tag(const char* name, int indent) {
  --depth;
  if (indent && depth > 0) write_indent();
  write_text("</");
  if (tag_stack == nullptr) {
    xml_report("Error in velk_xml_writer::end_tag(), tag stack empty.\n", VELK_MSG_MISUSE);
    write_string("_BOGUS_ENDING_TAG_");
  } else {
    xml_tag_stack_entry* entry = tag_stack;
    tag_stack = entry->next;
    if (name != nullptr && strcmp(name, entry->name) != 0)
      xml_report("Warning in velk_xml_writer::end_tag(), tried to close wrong tag.\n", VELK_MSG_WARNING);
    write_string(entry->name);
    delete entry;
  }
  return write_text(">\n");
}

// Nothing is pushed and depth is unchanged, so no end_tag belongs to this tag.
int velk_xml_writer::write_empty_tag(const char* name, const char* attributes) {
  write_indent();
  write_text("<");
  write_string(name);
  if (attributes != nullptr) {
    write_text(" ");
    write_text(attributes);
  }
  return write_text(" />\n");
}

int velk_xml_writer::write_newline() { return write_text("\n"); }

// Writes each byte as two lowercase hex digits, 32 bytes to a line, and also ends a short last
// line, in the form read_cdata reads. With 40 bytes, line ends follow bytes 32 and 40; with 64
// bytes, only bytes 32 and 64. Null bytes or a count of zero give an empty section. Nothing is
// indented.
void velk_xml_writer::write_cdata(const unsigned char* bytes, int count) {
  static const char hex[] = "0123456789abcdef";
  write_text("<![CDATA[\n");
  if (bytes != nullptr && count > 0) {
    char pair[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
      pair[0] = hex[bytes[i] >> 4];
      pair[1] = hex[bytes[i] & 0x0F];
      write_text(pair);
      if ((i + 1) % 32 == 0) write_text("\n");
    }
    if (count % 32 != 0) write_text("\n");
  }
  write_text("]]>\n");
}

velk_xml_file_writer::velk_xml_file_writer(FILE* f) : file(f) {
  if (f == nullptr)
    xml_report("Error in velk_xml_file_writer::velk_xml_file_writer(), NULL file handle.\n",
               VELK_MSG_RESOURCE);
}

velk_xml_file_writer::~velk_xml_file_writer() { file = nullptr; }

// A writer built without a file writes nothing and reports a failed write.
int velk_xml_file_writer::write_text(const char* text) {
  // The "%s" format writes text as it stands, '%' included. The result is fprintf's character
  // count, or its negative value on failure.
  return file == nullptr ? -1 : fprintf(file, "%s", text);
}
