// The XML reader and writer: declaration check, tag-level reading of well-formed and
// malformed documents, the writer's exact output, round trips and the file classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "velk.h"
#include "velk_xml.h"

namespace {

// Serves a string to the reader one byte at a time; bytes are returned as unsigned values 0–255
// and the end as -1, so a high byte is never taken for the end of input.
class string_reader : public velk_xml_reader {
public:
  explicit string_reader(const std::string& text) : source(text) {}
  int read_char() override {
    return pos < source.size() ? static_cast<unsigned char>(source[pos++]) : -1;
  }
  std::string rest() const { return source.substr(pos); }
  // Counts the reader's open-tag entries by walking the tag_stack linked list.
  int stack_depth() const {
    int n = 0;
    for (const xml_tag_stack_entry* e = tag_stack; e != nullptr; e = e->next) ++n;
    return n;
  }

private:
  std::string source;
  size_t pos = 0;
};

// Gathers all writer output in out and counts write_text calls, returning the length of each piece
// as written.
class string_writer : public velk_xml_writer {
public:
  std::string out;
  int calls = 0;
  int write_text(const char* text) override {
    ++calls;
    out += text;
    return static_cast<int>(strlen(text));
  }
};

// What the debug log received since the previous call.
std::string log_take() {
  // A function-local static, so every test in this file shares one capture; each test calls
  // log_take first to drop what earlier tests wrote.
  static core_test::log_capture log;
  return log.capture();
}


const std::string H = "Warning in velk_xml_reader::check_xml_header_string(), ";
const std::string R = "Warning in velk_xml_reader::";

// Rows show the check accepts "<?XML", blanks around '=', either order of version and encoding, no
// blank between them, a repeated version, a missing "?>" and trailing text; it rejects single
// quotes, a leading blank, a tab between attributes, and any other attribute name.
TEST(xml_header, check_table) {
  log_take();
  const std::string good = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  struct header_case {
    const char* line;
    int result;
    std::string message;
  } cases[] = {
      {good.c_str(), 1, ""},
      {"<?XML version=\"1.0\" encoding=\"ISO-8859-1\"?>", 1, ""},
      {"<?xml version = \"1.0\"  encoding =  \"x\"?>", 1, ""},
      {"<?xml encoding=\"x\" version=\"1.0\"?>", 1, ""},
      {"<?xml version=\"1.0\"encoding=\"x\"?>", 1, ""},
      {"<?xml version=\"1\" version=\"2\" encoding=\"x\"?>", 1, ""},
      {"<?xml version=\"1.0\" encoding=\"x\"?> trailing <stuff>", 1, ""},
      {"<?xml version=\"1.0\" encoding=\"x\"", 1, ""},
      {"<?xml\tversion=\"1.0\" encoding=\"x\"?>", 1, ""},
      {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"x\"?>", 0, H + "unknown tag found."},
      {"<?xml Version=\"1.0\" encoding=\"x\"?>", 0, H + "unknown tag found."},
      {"<?xml version=\"1.0\"\tencoding=\"x\"?>", 0, H + "unknown tag found."},
      {"<?xml version='1.0' encoding='x'?>", 0,
       H + "'version' tag found, but no opening version quote."},
      {"<?xml version=\"1.0\"?>", 0, H + "didn't get encoding."},
      {"<?xml encoding=\"x\"?>", 0, H + "didn't get version."},
      {" <?xml version=\"1.0\" encoding=\"x\"?>", 0, H + "missing opening '<?xml' tag."},
      {"<?xml", 0, H + "didn't get either version or encoding."},
      {"<?xml ?>", 0, H + "unknown tag found."},
      {"", 0, H + "missing opening '<?xml' tag."},
      {nullptr, 0, H + "missing opening '<?xml' tag."},
      {"<?xml version \"1.0\" encoding=\"x\"?>", 0, H + "'version' tag found, but no version."},
      {"<?xml version=\"1.0", 0, H + "'version' tag found, but no closing version quote."},
      {"<?xml version=\"1\" encoding", 0, H + "'encoding' tag found, but no encoding."},
      {"<?xml version=\"1\" encoding=x", 0,
       H + "'encoding' tag found, but no opening encoding quote."},
      {"<?xml version=\"1\" encoding=\"x", 0,
       H + "'encoding' tag found, but no closing encoding quote."},
  };
  // The check looks only at the string it is given, so a reader with an empty source is enough.
  string_reader reader("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line ? c.line : "(NULL)");
    EXPECT_EQ(c.result, reader.check_xml_header_string(c.line));
    // Each expected warning is followed by one newline in the log; an accepted line logs nothing.
    EXPECT_EQ(c.message.empty() ? "" : c.message + "\n", log_take());
  }
}

// A document read with a sequence of operations:
// T read_tag(1000), D read_data(text, 1000), I read_data(int, starting at 77), S skip_data,
// C<n> read_cdata with size n (bytes shown in hexadecimal).
struct reader_case {
  const char* name;
  std::string document;
  std::string operations;
  std::string results;
  std::vector<std::string> log;
  int depth;
};

// Runs the operation letters in order and joins their results with " | "; the buffer is cleared
// before each step so a read that stores nothing shows empty text.
std::string run_operations(string_reader& reader, const std::string& operations) {
  std::string results;
  for (size_t i = 0; i < operations.size(); ++i) {
    if (!results.empty()) results += " | ";
    char buffer[1000];
    buffer[0] = '\0';
    switch (operations[i]) {
      case 'T': {
        int r = reader.read_tag(buffer, sizeof(buffer));
        results += "T" + std::to_string(r) + ":" + buffer;
        break;
      }
      case 'D': {
        int r = reader.read_data(buffer, sizeof(buffer));
        results += "D" + std::to_string(r) + ":" + buffer;
        break;
      }
      case 'I': {
        int value = 77;
        int r = reader.read_data(&value);
        results += "I" + std::to_string(r) + ":" + std::to_string(value);
        break;
      }
      case 'S':
        reader.skip_data();
        results += "S";
        break;
      case 'C': {
        // The character after 'C' is the size digit (0–9), and i moves past it so it is not run as
        // an operation; bytes[16] is large enough for any single digit.
        int size = operations[++i] - '0';
        char bytes[16];
        int r = reader.read_cdata(bytes, size);
        results += "C" + std::to_string(r) + ":";
        for (int k = 0; k < r; ++k) {
          char hex[3];
          snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned char>(bytes[k]));
          results += hex;
        }
        break;
      }
    }
  }
  return results;
}

// Rows show that the tag stack records a tag's whole text, so "b x='1'" and "x/" are pushed as
// written and their closing tags draw mismatch warnings; a newline in text makes read_data return
// 0 and leaves the element open; CDATA accepts upper-case hex but prints lower case, skips blanks,
// drops a lone final digit, and cannot read its header into 8 bytes.
TEST(xml_reader, documents_table) {
  const std::string R3 = R + "pop_stack_entry() - popped tag '";
  const reader_case cases[] = {
      {"plain element", "<a>text</a>", "TDT", "T1:a | D1:text | T0:", {}, 0},
      {"nested elements", "<r>\n  <v>1.0</v>\n  <n>5</n>\n</r>\n", "TTDTITT",
       "T1:r | T1:v | D1:1.0 | T1:n | I1:5 | T0:/r | T0:", {}, 0},
      {"line feed inside text", "<e>a\nb</e><f>x</f>", "TDT", "T1:e | D0:a\nb | T1:f", {}, 2},
      {"entities decoded", "<e>a&amp;b&lt;c&gt;</e>", "TD", "T1:e | D1:a&b<c>", {}, 0},
      {"unknown entity kept", "<e>&quot;x&apos;</e>", "TD", "T1:e | D1:&quot;x&apos;",
       {R + "compact_string(), unknown '&' conversion found?",
        R + "compact_string(), unknown '&' conversion found?"}, 0},
      {"attribute text in the tag", "<b x='1'>v</b>", "TD", "T1:b x='1' | D1:v",
       {R3 + "b' did not match expected tag 'b x='1''."}, 0},
      {"empty-element tag pushes", "<a><x/></a>", "TTT", "T1:a | T1:x/ | T0:/a",
       {R3 + "a' did not match expected tag 'x/'."}, 1},
      {"empty-element tag inside a skip", "<r><s><x/></s></r><next>", "TTST", "T1:r | T1:s | S | T1:next",
       {R3 + "s' did not match expected tag 'x/'.", R3 + "r' did not match expected tag 's'."}, 2},
      {"stray closing tag at the top", "</z><a>", "TT", "T0:/z | T1:a", {}, 1},
      {"closing bracket inside text", "<e>a>b</e><n>", "TDT", "T1:e | D1:a | T1:n",
       {R + "read_block(), got second closing bracket?", R + "read_block(), got second open bracket?",
        R + "pop_stack_entry() - got bad closing tag 'b'?", R3 + "b' did not match expected tag 'e'."},
       1},
      {"source ends inside text", "<e>abc", "TD", "T1:e | D0:abc",
       {R + "read_block(), file corruption - got EOF before trailing bracket."}, 1},
      {"source ends inside a tag", "<e", "T", "T0:e",
       {R + "read_block(), file corruption - got EOF before trailing bracket."}, 0},
      {"number with trailing letters", "<n>12abc</n>", "TI", "T1:n | I1:12", {}, 0},
      {"not a number", "<n>abc</n>", "TI", "T1:n | I0:77",
       {R + "read_data(int) - got non-number'abc'."}, 0},
      {"plus alone", "<n>+</n>", "TI", "T1:n | I1:0", {}, 0},
      {"negative number", "<n>-42</n>", "TI", "T1:n | I1:-42", {}, 0},
      {"skip nested and comments", "<a><b><c>1</c><!-- x --></b><d>2</d></a>", "TTSTDT",
       "T1:a | T1:b | S | T1:d | D1:2 | T0:/a", {}, 0},
      {"skip without an open tag", "<a>", "S", "S",
       {"Error in velk_xml_reader::skip_data() - you must read at least the opening tag before skipping data."},
       0},
      {"skip reaches the end", "<a><b>", "TS", "T1:a | S",
       {R + "skip_data() - unable to read chunk?"}, 2},
      {"byte above 126 in a tag", "<\xe9t>x</\xe9t>", "T", "T0:\xe9t", {}, 0},
      {"cdata of ten pairs into nine bytes", "<c><![CDATA[0a0B0c0d0e0f10111213]]></c><n>", "TC9T",
       "T1:c | C9:0a0b0c0d0e0f101112 | T1:n", {R + "skip_chunk(), got closing bracket?"}, 1},
      {"cdata header never fits eight bytes", "<c><![CDATA[00]]></c>", "TC8", "T1:c | C0:",
       {R + "read_cdata(), did not get ![CDATA[ header."}, 1},
      {"cdata odd digit dropped", "<c><![CDATA[\n0102 0\n]]></c>", "TC9", "T1:c | C2:0102", {}, 0},
  };
  // Each case starts with a fresh reader and an emptied log, so the logged lines and the stack
  // depth belong to that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log_take();
    string_reader reader(c.document);
    EXPECT_EQ(c.results, run_operations(reader, c.operations));
    std::string expected_log;
    for (const auto& line : c.log) expected_log += line + "\n";
    EXPECT_EQ(expected_log, log_take());
    EXPECT_EQ(c.depth, reader.stack_depth());
  }
}

TEST(xml_reader, bad_arguments) {
  log_take();
  string_reader reader("<a>x</a>");
  char buffer[10];
  int value = 0;
  // Each null or too-small destination (0, or -1 for read_data) returns 0 and logs an error before
  // any input is consumed, which the final check on rest() confirms.
  EXPECT_EQ(0, reader.read_block(nullptr, 10, 1));
  EXPECT_EQ(0, reader.read_block(buffer, 0, 1));
  EXPECT_EQ(0, reader.read_tag(nullptr, 10));
  EXPECT_EQ(0, reader.read_tag(buffer, 0));
  EXPECT_EQ(0, reader.read_data(nullptr, 10));
  EXPECT_EQ(0, reader.read_data(buffer, -1));
  EXPECT_EQ(0, reader.read_data(static_cast<int*>(nullptr)));
  EXPECT_EQ(0, reader.read_cdata(nullptr, 10));
  EXPECT_EQ(0, reader.read_cdata(buffer, 0));
  EXPECT_EQ(
      "Error in velk_xml_reader::read_block(), NULL dest?\n"
      "Error in velk_xml_reader::read_block(), dest is too small?\n"
      "Error in velk_xml_reader::read_tag(), NULL dest?\n"
      "Error in velk_xml_reader::read_tag(), dest is too small?\n"
      "Error in velk_xml_reader::read_data(char[]), NULL dest?\n"
      "Error in velk_xml_reader::read_data(char[]), dest is too small?\n"
      "Error in velk_xml_reader::read_data(int), NULL dest?\n"
      "Error in velk_xml_reader::read_cdata(), NULL dest?\n"
      "Error in velk_xml_reader::read_cdata(), dest is too small?\n",
      log_take());
  EXPECT_EQ("<a>x</a>", reader.rest());  // nothing was read
  (void)value;
}

TEST(xml_reader, long_tags_are_cut) {
  log_take();
  std::string name(1500, 'n');
  string_reader reader("<" + name + ">x</" + name + ">");
  std::vector<char> buffer(2000);
  // read_tag copies the full 1500-character name into the 2000-byte buffer, but the stack entry
  // keeps only 999 characters of it.
  EXPECT_EQ(1, reader.read_tag(buffer.data(), 2000));
  EXPECT_EQ(name, std::string(buffer.data()));
  ASSERT_NE(nullptr, reader.tag_stack);
  EXPECT_EQ(999u, strlen(reader.tag_stack->name));
  // A destination of 4 bytes keeps 3 characters; the rest of the text is read and dropped.
  char small[4];
  // The 4-byte destination keeps "x" in full; the closing tag of 1500 characters does not match
  // the 999-character entry, yet the entry is still popped, leaving depth 0.
  EXPECT_EQ(1, reader.read_data(small, sizeof(small)));
  EXPECT_STREQ("x", small);
  // The closing tag on the stack was cut, so the 1500-character name does not match.
  EXPECT_NE(std::string::npos, log_take().find("did not match expected tag"));
  EXPECT_EQ(0, reader.stack_depth());
  // A short text cut to 3 characters raises no warning, since its closing tag matches.
  string_reader cut("<e>abcdef</e>");
  EXPECT_EQ(1, cut.read_tag(buffer.data(), 2000));
  EXPECT_EQ(1, cut.read_data(small, sizeof(small)));
  EXPECT_STREQ("abc", small);
  EXPECT_EQ("", log_take());
}

// A second write_tag argument of 1 ends the opening tag with a newline and indents the closing
// tag; 0 keeps content and closing tag on one line; only '<' is escaped here, as "&lt;".
TEST(xml_writer, example_document) {
  log_take();
  string_writer w;
  EXPECT_GT(w.write_header(), 0);
  w.write_tag("a", 1, nullptr);
  w.write_tag("b", 0, "x='1'");
  w.write_string("1<2");
  w.end_tag(nullptr, 0);
  w.end_tag(nullptr, 1);
  w.write_newline();
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<a>\n"
      "  <b x='1'>1&lt;2</b>\n"
      "</a>\n"
      "\n",
      w.out);
  // Every opened tag is closed, so the depth returns to 0 and the stack is empty.
  EXPECT_EQ(0, w.depth);
  EXPECT_EQ(nullptr, w.tag_stack);
  EXPECT_EQ("", log_take());
}

TEST(xml_writer, settings_file_shape) {
  string_writer w;
  w.write_header();
  w.write_tag("launcher_config", 1, nullptr);
  w.write_tag("launcher_version", 0, nullptr);
  w.write_string("1.097-gtk-rc4");
  w.end_tag(nullptr, 0);
  w.write_tag("beta_test_enable", 0, nullptr);
  w.write_string("0");
  w.end_tag(nullptr, 0);
  w.end_tag(nullptr, 1);
  w.write_newline();
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
      "<launcher_config>\n"
      "  <launcher_version>1.097-gtk-rc4</launcher_version>\n"
      "  <beta_test_enable>0</beta_test_enable>\n"
      "</launcher_config>\n"
      "\n",
      w.out);
}

TEST(xml_writer, escapes_indentation_and_misuse) {
  log_take();
  string_writer w;
  // One write per character; only < > & are escaped.
  w.write_string("a<b>&\"'\t\xe9");
  EXPECT_EQ("a&lt;b&gt;&amp;\"'\t\xe9", w.out);
  EXPECT_EQ(9, w.calls);
  w.out.clear();
  // A null string or tag writes nothing, leaves the depth unchanged, and logs its error with an
  // extra blank line.
  w.write_string(nullptr);
  w.write_tag(nullptr, 1, nullptr);
  EXPECT_EQ("", w.out);
  EXPECT_EQ(0, w.depth);
  EXPECT_EQ(
      "Error in velk_xml_writer::write_string(), NULL data.\n\n"
      "Error in velk_xml_writer::write_tag(), NULL tag.\n\n",
      log_take());

  // Closing with an empty stack: a bogus name, and the depth falls below 0.
  EXPECT_GT(w.end_tag("x", 1), 0);
  EXPECT_EQ("</_BOGUS_ENDING_TAG_>\n", w.out);
  EXPECT_EQ(-1, w.depth);
  EXPECT_EQ("Error in velk_xml_writer::end_tag(), tag stack empty.\n\n", log_take());
  w.out.clear();
  // Indentation is two blanks per level above 0, so depth -1 and depth 0 both indent nothing, and
  // write_indent at depth 2 writes four blanks.
  w.write_tag("p", 1, nullptr);   // depth -1: no indent
  w.write_tag("q", 1, nullptr);   // depth 0: no indent
  w.write_tag("r<", 0, "k=\"v\"");  // depth 1: two blanks; the name is escaped
  w.write_indent();
  EXPECT_EQ("<p>\n<q>\n  <r&lt; k=\"v\">    ", w.out);
  w.out.clear();
  // The entry's name is written, not the argument; a differing argument draws a warning.
  w.end_tag("other", 1);
  EXPECT_EQ("  </r&lt;>\n", w.out);
  EXPECT_EQ("Warning in velk_xml_writer::end_tag(), tried to close wrong tag.\n\n", log_take());
  w.out.clear();
  // With null name and attributes, the empty tag is written as "< />", and the only log line names
  // write_string.
  EXPECT_GT(w.write_empty_tag("e", "a=\"1\""), 0);
  w.write_empty_tag(nullptr, nullptr);
  EXPECT_EQ("  <e a=\"1\" />\n  < />\n", w.out);
  EXPECT_EQ("Error in velk_xml_writer::write_string(), NULL data.\n\n", log_take());
  EXPECT_EQ(1, w.depth);
  // Entries left open are freed by the destructor without a message.
}

TEST(xml_writer, cdata_lines) {
  std::vector<unsigned char> bytes(33);
  // Byte i is i*7 + 0xA0 taken modulo 256, so byte 32 is 224 + 160 = 384 − 256 = 0x80, the value
  // on the extra line for a count of 33.
  for (int i = 0; i < 33; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 0xA0);
  std::string line64;
  for (int i = 0; i < 32; ++i) {
    char hex[3];
    snprintf(hex, sizeof(hex), "%02x", bytes[i]);
    line64 += hex;
  }
  // Each line holds 32 bytes as 64 hex digits; a count of 0 or below writes an empty block, and
  // the depth stays at 1 in every case.
  struct { int count; std::string expected; } cases[] = {
      {0, "<![CDATA[\n]]>\n"},
      {-1, "<![CDATA[\n]]>\n"},
      {1, "<![CDATA[\na0\n]]>\n"},
      {32, "<![CDATA[\n" + line64 + "\n]]>\n"},
      {33, "<![CDATA[\n" + line64 + "\n" + "80\n]]>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    string_writer w;
    w.write_tag("q", 1, nullptr);
    w.out.clear();
    w.write_cdata(bytes.data(), c.count);
    EXPECT_EQ(c.expected, w.out);
    EXPECT_EQ(1, w.depth);
  }
}

// Text and bytes written by the writer come back unchanged through the reader.
TEST(xml_round_trip, random_texts_and_bytes) {
  log_take();
  // A fixed seed makes every run produce the same 300 texts and byte arrays.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int length = random() % 60;
    // Text is printable ASCII, 32 to 126, up to 59 characters, so it fits the 1000-byte buffer
    // even though < > & are escaped on the way out.
    for (int i = 0; i < length; ++i) text += static_cast<char>(32 + random() % 95);
    std::vector<unsigned char> bytes(random() % 80);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());

    string_writer w;
    w.write_header();
    w.write_tag("doc", 1, nullptr);
    w.write_tag("text", 0, nullptr);
    w.write_string(text.c_str());
    w.end_tag(nullptr, 0);
    w.write_tag("bytes", 1, nullptr);
    w.write_cdata(bytes.data(), static_cast<int>(bytes.size()));
    w.end_tag(nullptr, 1);
    w.end_tag(nullptr, 1);

    // The header line is split off at the first newline and checked as a string; only the rest is
    // fed to the reader.
    size_t line_end = w.out.find('\n');
    string_reader reader(w.out.substr(line_end + 1));
    ASSERT_EQ(1, reader.check_xml_header_string(w.out.substr(0, line_end).c_str()));
    char buffer[1000];
    ASSERT_EQ(1, reader.read_tag(buffer, sizeof(buffer)));
    ASSERT_EQ(1, reader.read_tag(buffer, sizeof(buffer)));
    ASSERT_EQ(1, reader.read_data(buffer, sizeof(buffer)));
    EXPECT_EQ(text, std::string(buffer));
    ASSERT_EQ(1, reader.read_tag(buffer, sizeof(buffer)));
    // Sixteen spare bytes give read_cdata room, so the byte count it returns must equal the count
    // written.
    std::vector<char> back(bytes.size() + 16);
    ASSERT_EQ(static_cast<int>(bytes.size()), reader.read_cdata(back.data(), static_cast<int>(back.size())));
    EXPECT_EQ(0, memcmp(bytes.data(), back.data(), bytes.size()));
    // After read_cdata, the next tag read is the closing doc tag, which returns 0 and empties the
    // stack.
    EXPECT_EQ(0, reader.read_tag(buffer, sizeof(buffer)));  // </doc>
    EXPECT_EQ(0, reader.stack_depth());
  }
  EXPECT_EQ("", log_take());
}

// The file classes over stdio, checked by an independent XML parser.
TEST(xml_files, written_file_is_well_formed_and_reads_back) {
  core_test::temp_dir dir;
  // The file lives inside a temp_dir object, which is left at the end of the test.
  std::string file_name = dir / "written.xml";
  const char* path = file_name.c_str();
  FILE* f = fopen(path, "wb");
  ASSERT_NE(nullptr, f);
  {
    velk_xml_file_writer w(f);
    // The header is 43 characters plus a newline, so 44 bytes are written.
    EXPECT_EQ(44, w.write_header());
    w.write_tag("settings", 1, "kind=\"test\"");
    w.write_tag("name", 0, nullptr);
    w.write_string("Tom & Jerry <3> \"quoted\"");
    w.end_tag(nullptr, 0);
    w.write_empty_tag("flag", "on=\"1\"");
    w.write_tag("blob", 1, nullptr);
    const unsigned char bytes[] = {0, 1, 0xFE, 0xFF, '<', '>'};
    w.write_cdata(bytes, sizeof(bytes));
    w.end_tag(nullptr, 1);
    w.end_tag(nullptr, 1);
    EXPECT_EQ(1, w.write_newline());
  }
  // The file must be closed, and its data written out, before xmllint reads it; the --noout check
  // needs xmllint on the PATH and succeeds only with exit status 0.
  fclose(f);
  std::string command = std::string("xmllint --noout ") + path;
  EXPECT_EQ(0, system(command.c_str()));

  f = fopen(path, "rb");
  ASSERT_NE(nullptr, f);
  char line[1000];
  // fgets takes the header line and its newline is cut off; the file reader then continues from
  // the position after that line.
  ASSERT_NE(nullptr, fgets(line, sizeof(line), f));
  line[strcspn(line, "\n")] = '\0';
  velk_xml_file_reader reader(f);
  EXPECT_EQ(1, reader.check_xml_header_string(line));
  char buffer[1000];
  EXPECT_EQ(1, reader.read_tag(buffer, sizeof(buffer)));
  EXPECT_STREQ("settings kind=\"test\"", buffer);
  EXPECT_EQ(1, reader.read_tag(buffer, sizeof(buffer)));
  EXPECT_EQ(1, reader.read_data(buffer, sizeof(buffer)));
  EXPECT_STREQ("Tom & Jerry <3> \"quoted\"", buffer);
  fclose(f);
}

TEST(xml_files, null_file_and_failed_writes) {
  log_take();
  {
    // A null FILE makes each constructor log an error; read_char then reports -1 and write_header
    // returns a negative value.
    velk_xml_file_reader reader(nullptr);
    velk_xml_file_writer writer(nullptr);
    EXPECT_EQ(-1, reader.read_char());
    EXPECT_LT(writer.write_header(), 0);
  }
  EXPECT_EQ(
      "Error in velk_xml_file_reader::velk_xml_file_reader(), NULL file handle.\n"
      "Error in velk_xml_file_writer::velk_xml_file_writer(), NULL file handle.\n\n",
      log_take());
  // A stream that cannot be written: the header reports a failure, not a count.
  core_test::temp_dir dir;
  std::string file_name = dir / "read_only.xml";
  core_test::write_file(file_name, "");
  const char* path = file_name.c_str();
  // The file is opened with "rb", so writes to it fail and write_header returns a negative value
  // instead of a byte count.
  FILE* f = fopen(path, "rb");
  ASSERT_NE(nullptr, f);
  {
    velk_xml_file_writer writer(f);
    EXPECT_LT(writer.write_header(), 0);
  }
  fclose(f);
}

}  // namespace
