// HTTP message engine: record, reset, the line reader and the parsing of start lines
// and header lines.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "velk_http.h"
#include "velk_words.h"

namespace {

// Copies at most size - 1 characters of src (up to its NUL) into dest.
void copy_cut(char* dest, int size, const char* src) {
  // Copies at most size - 1 characters and always ends dest with a NUL; a null src leaves dest
  // empty. Example: size 4 and "abcdef" give "abc".
  int i = 0;
  if (src != nullptr)
    for (; i < size - 1 && src[i] != '\0'; ++i) dest[i] = src[i];
  dest[i] = '\0';
}

// Copies the first word of src (at most size - 1 characters) into dest.
void copy_word_cut(char* dest, int size, const char* src) {
  // Same bounds as copy_cut, but stops at the first word delimiter, so size 8 and "GET /a
  // HTTP/1.1" give "GET".
  int i = 0;
  if (src != nullptr)
    for (; i < size - 1 && !is_word_delimiter(src[i]); ++i) dest[i] = src[i];
  dest[i] = '\0';
}

// Turns commas and semicolons into blanks in place, so list values such as "keep-alive, close"
// split into separate words.
void blank_separators(char* text) {
  for (; *text != '\0'; ++text)
    if (*text == ',' || *text == ';') *text = ' ';
}

// Word by word walk over a text; words end at blanks, tabs and line feeds.
const char* next_word(const char* p, int* length) {
  while (*p != '\0' && is_word_delimiter(*p)) ++p;
  int n = 0;
  while (!is_word_delimiter(p[n])) ++n;
  *length = n;
  // Null means no word is left; callers resume at p + length. Example: "  te close" gives "te"
  // with length 2, then "close" with length 5.
  return n > 0 ? p : nullptr;
}

// Builds one warning naming header_line_parse, followed by what, the offending line and tail, and
// prints it under the given message class in the HTTP category.
void report_line(const char* what, const char* text, const char* tail, int message_class) {
  velk_fixed_string message;
  message.append("Warning in velk_http_data_processor_oline::header_line_parse(), ");
  message.append(what);
  message.append(text);
  message.append(tail);
  hook_debug_print(message.text, message_class, VELK_CAT_HTTP);
}

// Read both ways: velk_http_content_type_name maps a code to its name, and parse_content_type maps
// a name, case ignored, back to its code.
const struct {
  int code;
  const char* name;
} content_types[] = {
    {VELK_HTTP_TEXT_PLAIN, "text/plain"},
    {VELK_HTTP_TEXT_HTML, "text/html"},
    {VELK_HTTP_FORM_URLENCODED, "application/x-www-form-urlencoded"},
    {VELK_HTTP_APPLICATION_XML, "application/xml"},
    {VELK_HTTP_APPLICATION_RSS_XML, "application/rss+xml"},
    {VELK_HTTP_APPLICATION_JSON, "application/json"},
    {VELK_HTTP_OCTET_STREAM, "application/octet-stream"},
};

// The header names the engine acts on.
enum header_name {
  other_header,
  content_length_header,
  content_type_header,
  connection_header,
  expect_header,
  transfer_encoding_header,
  host_header,
  cookie_header,
};

// Which known header name the first word of text is (case of A to Z ignored, colon
// included), found by the word's length and one comparison.
header_name known_header(const char* text) {
  // Counting stops at 19, one past the longest name ("transfer-encoding:", 18), so every longer
  // word goes to the default case; "Host :" has length 4 and is also other_header.
  int n = 0;
  while (n < 19 && !is_word_delimiter(text[n])) ++n;
  const char* name;
  header_name code;
  switch (n) {
    case 5:
      name = "host:";
      code = host_header;
      break;
    case 7:
      // Two names have 7 characters; the first letter picks the one compared, so "Accept:" lands
      // in the cookie branch and fails there.
      if (fold_ascii_case(text[0]) == 'e') {
        name = "expect:";
        code = expect_header;
      } else {
        name = "cookie:";
        code = cookie_header;
      }
      break;
    case 11:
      name = "connection:";
      code = connection_header;
      break;
    case 13:
      name = "content-type:";
      code = content_type_header;
      break;
    case 15:
      name = "content-length:";
      code = content_length_header;
      break;
    case 18:
      name = "transfer-encoding:";
      code = transfer_encoding_header;
      break;
    default:
      return other_header;
  }
  for (int i = 0; i < n; ++i)
    if (fold_ascii_case(text[i]) != name[i]) return other_header;
  return code;
}

// A decimal number as strtod reads it in the "C" locale, whatever the process locale is.
double parse_decimal(const char* text) {
  // No exponent is read, and reading stops at the first other character: "0.9abc" gives 0.9 and ""
  // gives 0.
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  double sign = 1.0;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1.0 : 1.0;
  double value = 0.0;
  for (; *p >= '0' && *p <= '9'; ++p) value = value * 10.0 + (*p - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10.0) value += (*p - '0') * scale;
  }
  return sign * value;
}

}  // namespace

const char* velk_http_content_type_name(int code) {
  for (const auto& entry : content_types)
    if (entry.code == code) return entry.name;
  return "binary/unknown";
}

// These fields are set before reset(), which ends by calling delete_cookies() and tx_queue.clear()
// on them.
velk_http_data_processor_oline::velk_http_data_processor_oline() {
  tx_queue.head = nullptr;
  tx_queue.write_buffer = nullptr;
  tx_queue.max_buffers = -1;
  tx_queue.buffer_count = 0;
  tx_queue.full = 0;
  user = nullptr;
  connection_closed = nullptr;
  message_received = nullptr;
  message_complete = nullptr;
  content_data_received = nullptr;
  content_body_get_tx_data = nullptr;
  auth_user[0] = '\0';
  auth_password[0] = '\0';
  cookie_prefix[0] = '\0';
  received_cookies = nullptr;
  outgoing_cookies = nullptr;
  reset();
}

velk_http_data_processor_oline::~velk_http_data_processor_oline() {
  delete_cookies();
  tx_queue.clear();
}

// Returns the engine to a fresh connection: flags, partial line, message fields, cookie lists and
// send queue are cleared, and the header bound returns to its default; callbacks, user,
// credentials and cookie_prefix stay as they are.
void velk_http_data_processor_oline::reset() {
  send_expect_continue = force_http10 = allow_chunked_tx = halted = discard_input = client_mode = 0;
  tx_body_owed = close_after_response = close_after_exchange = request_close = tx_chunked = 0;
  rx_chunked = rx_chunk_state = rx_chunk_remaining = rx_in_body = rx_body_received = 0;
  rx_trailer_pending = 0;
  rx_header_bytes = 0;
  rx_framing_room = 0;
  max_header_bytes = velk_http_default_max_header_bytes;
  memset(sent_method, 0, sizeof(sent_method));
  line.clear();
  line_complete = 0;
  line_last_byte = 0;
  reset_message();
  // The cookie records go with the lists, so a reset engine holds no stale records.
  delete_cookies();
  tx_queue.clear();
}

// Clears one message's fields before its start line; connection flags such as close_after_exchange
// stay. Version 20 matches what an unknown version parses to, and content_length -1 means no
// length was seen.
void velk_http_data_processor_oline::reset_message() {
  rx_chunked = 0;
  rx_chunk_state = 0;
  rx_chunk_remaining = 0;
  version_text[0] = '\0';
  version = 20;
  expect_continue = 0;
  transfer_encoding[0] = '\0';
  content_type_text[0] = '\0';
  content_type = 0;
  status = 0;
  reason[0] = '\0';
  method[0] = '\0';
  host[0] = '\0';
  path[0] = '\0';
  query[0] = '\0';
  content_length = -1;
  line_count = 0;
  in_headers = 0;
  first_line.clear();
}

// The close flags are cleared after the callback, so get_tx_data does not run it again on a later
// empty queue.
void velk_http_data_processor_oline::close_step() {
  if (connection_closed != nullptr) connection_closed(this, user);
  close_after_response = 0;
  close_after_exchange = 0;
  request_close = 0;
  in_headers = 0;
}

// Returns how many bytes were used. line_complete is set only once a byte after the line end
// arrives, and line_last_byte carries the last byte across calls. Examples: "ab\r\n" uses 4 and
// completes "ab"; "ab\n\n" uses 3, leaving the second LF to end an empty line; "ab\r" uses 3, and
// the next call completes the line using 1 byte if it starts with LF, else 0.
int velk_http_data_processor_oline::read_line_bytes(const unsigned char* data, int length) {
  int p = line_last_byte;
  int i = 0;
  while (i < length) {
    int c = data[i];
    if (p == '\n' || p == '\r') {
      // The previous byte ended the line. CR LF and LF CR are one line end, so the second
      // byte is used with it; anything else belongs to what follows.
      line_last_byte = 0;
      line_complete = 1;
      return ((c == '\n' || c == '\r') && c != p) ? i + 1 : i;
    }
    if (c == '\n' || c == '\r') {
      p = c;
      ++i;
      continue;
    }
    // A run of ordinary bytes, up to the next line end or the end of the data, is stored
    // in one piece; beyond 5999 characters the bytes are used but dropped.
    int end = i + 1;
    while (end < length && data[end] != '\n' && data[end] != '\r') ++end;
    // Stores only while at least one character still fits before the NUL.
    if (line.length <= velk_fixed_string::capacity - 2) {
      int room = velk_fixed_string::capacity - 1 - line.length;
      int n = end - i < room ? end - i : room;
      memcpy(line.text + line.length, data + i, n);
      line.length += n;
      line.text[line.length] = '\0';
    }
    p = data[end - 1];
    i = end;
  }
  line_last_byte = p;
  return length;
}

// Gives 10 for "HTTP/1.0", 11 for "HTTP/1.1", 0 for a number above 0 and below 1 such as
// "HTTP/0.9", and 20 for anything else, including a text without the "HTTP/" prefix, which is also
// logged.
int velk_http_data_processor_oline::try_extract_http_version_number(const char* text) {
  if (text == nullptr || strncasecmp(text, "HTTP/", 5) != 0) {
    velk_fixed_string message;
    message.append(
        "Warning in velk_http_data_processor_oline::try_extract_http_version_number(), got bad http version '");
    message.append(text);
    message.append("'.");
    hook_debug_print(message.text, VELK_MSG_WARNING, VELK_CAT_HTTP);
    return 20;
  }
  const char* v = text + 5;
  if (words_equal(v, "1.0")) return 10;
  if (words_equal(v, "1.1")) return 11;
  double x = parse_decimal(v);
  if (x <= 0) return 20;
  if (x + 0.000001 < 1) return 0;
  return 20;
}

// The status is the next word, clamped to the int range before the cast, and the reason is the
// rest of the line. Returns 0 when the status is missing or not above 0, or when next_arg finds
// nothing after it.
int velk_http_data_processor_oline::parse_response_line(char* text) {
  first_line.clear();
  first_line.append(text);
  copy_word_cut(version_text, sizeof(version_text), text);
  version = try_extract_http_version_number(version_text);
  const char* code = next_arg(static_cast<const char*>(text));
  if (code == nullptr) return 0;
  long parsed = strtol(code, nullptr, 10);
  if (parsed > INT_MAX) parsed = INT_MAX;
  if (parsed < INT_MIN) parsed = INT_MIN;
  status = static_cast<int>(parsed);
  if (status <= 0) return 0;
  const char* phrase = next_arg(code);
  if (phrase == nullptr) return 0;
  copy_cut(reason, sizeof(reason), phrase);
  return 1;
}

// Returns 0 without both a target word and a version word; an unknown version is only logged.
// Example: "GET /a/b?x=1 HTTP/1.1" gives method "GET", path "a/b" with its leading slashes
// dropped, and query "x=1".
int velk_http_data_processor_oline::parse_request_line(char* text) {
  first_line.clear();
  first_line.append(text);
  copy_word_cut(method, sizeof(method), text);
  const char* target_word = next_arg(static_cast<const char*>(text));
  if (target_word == nullptr) return 0;
  const char* version_word = next_arg(target_word);
  if (version_word == nullptr) return 0;

  velk_fixed_string target;
  target.assign_first_word(target_word);
  char* t = target.text;
  while (*t == '/') ++t;
  char* question = strchr(t, '?');
  if (question != nullptr) {
    *question = '\0';
    if (question[1] != '\0') copy_cut(query, sizeof(query), question + 1);
  }
  char* scheme_end = strstr(t, "://");
  if (scheme_end != nullptr && scheme_end[3] != '\0') {
    char* name = scheme_end + 3;
    char* slash = strchr(name, '/');
    if (slash != nullptr) *slash = '\0';
    copy_cut(host, sizeof(host), name);
    if (slash != nullptr && slash[1] != '\0') copy_cut(path, sizeof(path), slash + 1);
  } else {
    copy_cut(path, sizeof(path), t);
  }
  copy_word_cut(version_text, sizeof(version_text), version_word);
  version = try_extract_http_version_number(version_text);
  return 1;
}

// Only the first token, up to ';', blank or tab, counts: "Text/HTML; charset=utf-8" gives
// VELK_HTTP_TEXT_HTML, and an empty or unlisted token gives VELK_HTTP_OTHER_TYPE.
int velk_http_data_processor_oline::parse_content_type(const char* value) {
  velk_fixed_string token;
  if (value != nullptr)
    for (const char* p = value; *p != '\0' && *p != ';' && *p != '\t' && *p != ' '; ++p) token.add_char(*p);
  if (token.length == 0) return VELK_HTTP_OTHER_TYPE;
  for (const auto& entry : content_types)
    if (strcasecmp(token.text, entry.name) == 0) return entry.code;
  return VELK_HTTP_OTHER_TYPE;
}

// Returns 0 for a line taken or ignored, 1 to refuse the message, and 2 for a bad header line,
// which process_incoming_data lets a client skip but makes a server refuse. The first line while
// in_headers is clear starts a message: a response if it begins with "HTTP/", a request otherwise.
int velk_http_data_processor_oline::header_line_parse(char* text) {
  if (!in_headers) {
    reset_message();
    line_count = 1;
    in_headers = 1;
    if (strncasecmp(text, "HTTP/", 5) == 0) {
      if (parse_response_line(text)) return 0;
      velk_fixed_string message;
      message.append("Warning in velk_http_data_processor_oline::header_line_parse(), failed to parse response line '");
      message.append(text);
      message.append("'.");
      hook_debug_print(message.text, VELK_MSG_WARNING, VELK_CAT_HTTP);
      return 1;
    }
    return parse_request_line(text) ? 0 : 1;
  }

  header_name name = known_header(text);
  if (name == other_header) return 0;
  const char* value = next_arg(static_cast<const char*>(text));
  if (name == content_length_header) {
    // A length outside the int range is refused, never clamped: a clamped length would
    // cut the body short and still report it complete.
    int length = -1;
    // "-5" parses but is negative, and a value beyond int such as 4294967296 fails this test; both
    // are reported and give 1.
    if (parse_int_arg(value, &length) && strtoll(value, nullptr, 10) == length) {
      content_length = length;
      if (length >= 0) return 0;
    }
    report_line("got bad content length, line: ", text, "", VELK_MSG_WARNING);
    return 1;
  }
  if (name == content_type_header) {
    if (value == nullptr) {
      report_line("got bad content type line: ", text, "", VELK_MSG_WARNING);
      return 2;
    }
    copy_cut(content_type_text, sizeof(content_type_text), value);
    content_type = parse_content_type(content_type_text);
    return 0;
  }
  // A "close" in a request (status not above 0) ends the connection after our response and puts
  // Connection: close in it; in a response it closes the connection once the exchange ends. Words
  // other than te and keep-alive are only logged.
  if (name == connection_header) {
    if (value == nullptr) {
      report_line("got bad Connection: line: ", text, "", VELK_MSG_WARNING);
      return 2;
    }
    velk_fixed_string words;
    words.append(value);
    blank_separators(words.text);
    int n;
    for (const char* w = next_word(words.text, &n); w != nullptr; w = next_word(w + n, &n)) {
      if (words_equal(w, "close")) {
        if (status <= 0) {
          close_after_response = 1;
          request_close = 1;
        } else {
          close_after_exchange = 1;
        }
      } else if (!words_equal(w, "te") && !words_equal(w, "keep-alive")) {
        report_line("got questionable Connection: line: ", text, "", VELK_MSG_PROTOCOL);
      }
    }
    return 0;
  }
  if (name == expect_header) {
    if (value != nullptr) {
      velk_fixed_string words;
      words.append(value);
      int n;
      // Each word, cut at ';', is compared without case; the first "100-continue" sets
      // expect_continue, and no match returns 2.
      for (const char* w = next_word(words.text, &n); w != nullptr; w = next_word(w + n, &n)) {
        char word[32];
        int k = 0;
        for (; k < n && k < 31 && w[k] != ';'; ++k) word[k] = w[k];
        word[k] = '\0';
        if (k < n && w[k] != ';') continue;  // longer than any match
        if (strcasecmp(word, "100-continue") == 0) {
          expect_continue = 1;
          return 0;
        }
      }
    }
    report_line("got bad Expect: line: ", text, "", VELK_MSG_WARNING);
    return 2;
  }
  if (name == transfer_encoding_header) {
    if (value == nullptr) {
      report_line("got bad transfer encoding line: ", text, "", VELK_MSG_WARNING);
      return 2;
    }
    copy_cut(transfer_encoding, sizeof(transfer_encoding), value);
    blank_separators(transfer_encoding);
    // State 1 makes the receive side expect a chunk size line first.
    if (words_equal(transfer_encoding, "chunked")) {
      rx_chunked = 1;
      rx_chunk_state = 1;
    }
    return 0;
  }
  if (name == host_header) {
    if (value == nullptr) {
      report_line("got empty host line '", text, "'.", VELK_MSG_PROTOCOL);
      return 2;
    }
    char given[sizeof(host)];
    copy_cut(given, sizeof(given), value);
    // A Host that differs from one already set, including one taken from an absolute request
    // target, returns 2; the same value again is accepted.
    if (host[0] != '\0' && strcmp(host, given) != 0) return 2;
    copy_cut(host, sizeof(host), given);
    return 0;
  }
  parse_cookie_header(value);  // the one name left: Cookie:
  return 0;
}
