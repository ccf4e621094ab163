// HTTP message engine: the line reader, start lines, header lines and every outgoing
// message byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/core_test_support.h"
#include "http_test_support.h"
#include "velk_http.h"

namespace {

using http_test::drain;

const char* W = "Warning in velk_http_data_processor_oline::header_line_parse(), ";

std::vector<std::string> lines_of(const std::string& input, const std::vector<size_t>& cuts) {
  velk_http_data_processor_oline e;
  std::vector<std::string> lines;
  size_t start = 0;
  std::vector<size_t> pieces = cuts;
  pieces.push_back(input.size());
  for (size_t end : pieces) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data()) + start;
    int left = static_cast<int>(end - start);
    while (left > 0) {
      int used = e.read_line_bytes(p, left);
      p += used;
      left -= used;
      if (e.line_complete) {
        lines.push_back(e.line.text);
        e.line.clear();
        e.line_complete = 0;
      }
    }
    start = end;
  }
  return lines;
}

TEST(http_line_reader, every_line_end_and_every_split_give_the_same_lines) {
  const std::string fixtures[] = {"ab\r\ncd\r\n\r\nx", "ab\ncd\n\nx", "ab\rcd\r\rx", "ab\n\rcd\n\r\n\rx",
                                  "a\r\n\nb\r\r\nc\n\r\rd"};
  for (const std::string& f : fixtures) {
    std::vector<std::string> whole = lines_of(f, {});
    for (size_t cut = 1; cut < f.size(); ++cut) EXPECT_EQ(lines_of(f, {cut}), whole) << f << " cut " << cut;
    std::vector<size_t> bytes;
    for (size_t i = 1; i < f.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(lines_of(f, bytes), whole) << f;
  }
  EXPECT_EQ(lines_of("ab\r\ncd\r\n\r\nx", {}), (std::vector<std::string>{"ab", "cd", ""}));
  EXPECT_EQ(lines_of("ab\n\rcd\n\r\n\rx", {}), (std::vector<std::string>{"ab", "cd", ""}));
  // A lone line end at the end of the data is seen only with the next byte.
  EXPECT_EQ(lines_of("ab\n", {}), std::vector<std::string>{});
}

TEST(http_line_reader, long_line_keeps_its_first_5999_characters) {
  std::string line(7000, 'k');
  std::vector<std::string> got = lines_of(line + "\r\n", {3000});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::string(5999, 'k'));
  // Wherever the blocks are cut around the limit, the stored line is the same, NUL bytes
  // included, and every byte up to the line end is used.
  std::string input = "a" + std::string(1, '\0') + std::string(6100, 'z') + "\r\nnext";
  for (size_t cut : {1, 2, 5997, 5998, 5999, 6000, 6001, 6102, 6103}) {
    velk_http_data_processor_oline e;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(input.data());
    int used = e.read_line_bytes(p, static_cast<int>(cut));
    EXPECT_EQ(used, static_cast<int>(cut));
    used += e.read_line_bytes(p + cut, static_cast<int>(input.size() - cut));
    EXPECT_EQ(used, 6104) << cut;
    EXPECT_EQ(e.line_complete, 1);
    EXPECT_EQ(std::string(e.line.text, e.line.length), input.substr(0, 5999)) << cut;
  }
}

TEST(http_start_lines, versions_requests_and_responses) {
  struct row {
    const char* line;
    int result, status, version;
    const char* method;
    const char* path;
    const char* query;
    const char* host;
    const char* log;
  };
  const std::string bad_response = std::string(W) + "failed to parse response line '";
  const row rows[] = {
      {"HTTP/1.0 200 OK", 0, 200, 10, "", "", "", "", ""},
      {"http/1.1 404 Not Found", 0, 404, 11, "", "", "", "", ""},
      {"HTTP/0.9 200 OK", 0, 200, 0, "", "", "", "", ""},
      {"HTTP/2 200 OK", 0, 200, 20, "", "", "", "", ""},
      {"HTTP/1.2 200 OK", 0, 200, 20, "", "", "", "", ""},
      {"HTTP/1.1 200", 1, 200, 11, "", "", "", "", "failed to parse response line 'HTTP/1.1 200'."},
      {"HTTP/1.1 99999999999 Big", 0, 2147483647, 11, "", "", "", "", ""},
      {"HTTP/1.1 4294967496 Wrap", 0, 2147483647, 11, "", "", "", "", ""},
      {"HTTP/1.1 -5 Neg", 1, -5, 11, "", "", "", "", "failed to parse response line 'HTTP/1.1 -5 Neg'."},
      {"GET /a/b?x=1 HTTP/1.1", 0, 0, 11, "GET", "a/b", "x=1", "", ""},
      {"GET //two HTTP/1.0", 0, 0, 10, "GET", "two", "", "", ""},
      {"GET / HTTP/1.1", 0, 0, 11, "GET", "", "", "", ""},
      {"GET /a? HTTP/1.1", 0, 0, 11, "GET", "a", "", "", ""},
      {"GET http://example.test/rest/x HTTP/1.1", 0, 0, 11, "GET", "rest/x", "", "example.test", ""},
      {"GET http://example.test/ HTTP/1.1", 0, 0, 11, "GET", "", "", "example.test", ""},
      {"GET /x FTP/1.0", 0, 0, 20, "GET", "x", "", "", "try_extract_http_version_number(), got bad http version 'FTP/1.0'."},
      {"GET /only", 1, 0, 20, "GET", "", "", "", ""},
  };
  for (const row& r : rows) {
    core_test::log_capture log;
    velk_http_data_processor_oline e;
    std::string text = r.line;
    EXPECT_EQ(e.header_line_parse(&text[0]), r.result) << r.line;
    EXPECT_EQ(e.status, r.status) << r.line;
    EXPECT_EQ(e.version, r.version) << r.line;
    EXPECT_STREQ(e.method, r.method) << r.line;
    EXPECT_STREQ(e.path, r.path) << r.line;
    EXPECT_STREQ(e.query, r.query) << r.line;
    EXPECT_STREQ(e.host, r.host) << r.line;
    EXPECT_STREQ(e.first_line.text, r.line);
    EXPECT_EQ(e.in_headers, 1);
    EXPECT_EQ(e.line_count, 1);
    std::string got = log.capture();
    if (r.log[0] == '\0') EXPECT_EQ(got, "") << r.line;
    else EXPECT_NE(got.find(r.log), std::string::npos) << r.line << ": " << got;
  }
}

TEST(http_header_lines, results_fields_and_messages) {
  struct row {
    int status;  // of the message the line belongs to
    const char* line;
    int result;
    const char* message;  // after the common prefix, "" for none
    int message_class;
  };
  const row rows[] = {
      {200, "content-length: 5", 0, "", 0},
      {200, "Content-Length:5", 0, "", 0},
      {200, "Content-Length: -3", 1, "got bad content length, line: Content-Length: -3", 64},
      {200, "Content-Length: abc", 1, "got bad content length, line: Content-Length: abc", 64},
      {200, "CONTENT-LENGTH: x", 1, "got bad content length, line: CONTENT-LENGTH: x", 64},
      {200, "Content-Lenxth: -1", 0, "", 0},
      {200, "Content-Length:\t-1", 1, "got bad content length, line: Content-Length:\t-1", 64},
      {0, "EXPECT: nonsense", 2, "got bad Expect: line: EXPECT: nonsense", 64},
      {0, "Cxpect: nonsense", 0, "", 0},
      {0, "Expect:nonsense", 0, "", 0},
      {0, "hOST:", 2, "got empty host line 'hOST:'.", 128},
      {0, "Hosts:", 0, "", 0},
      {200, "transfer-encoding:", 2, "got bad transfer encoding line: transfer-encoding:", 64},
      {200, "Content-Length: 2147483647", 0, "", 0},
      {200, "Content-Length: 2147483648", 1, "got bad content length, line: Content-Length: 2147483648", 64},
      {200, "Content-Length: 99999999999999999999999", 1,
       "got bad content length, line: Content-Length: 99999999999999999999999", 64},
      {200, "Content-Length: -2147483649", 1, "got bad content length, line: Content-Length: -2147483649", 64},
      {200, "Content-Type: text/html; charset=utf-8", 0, "", 0},
      {200, "Content-Type:", 2, "got bad content type line: Content-Type:", 64},
      {200, "Connection: keep-alive, upgrade", 0, "got questionable Connection: line: Connection: keep-alive, upgrade", 128},
      {200, "Connection: close", 0, "", 0},
      {0, "Connection: Close", 0, "", 0},
      {200, "Connection:", 2, "got bad Connection: line: Connection:", 64},
      {0, "Expect: 100-continue;x=1", 0, "", 0},
      {0, "Expect: something", 2, "got bad Expect: line: Expect: something", 64},
      {200, "Transfer-Encoding: gzip, chunked", 0, "", 0},
      {200, "Transfer-Encoding: CHUNKED", 0, "", 0},
      {200, "Transfer-Encoding:", 2, "got bad transfer encoding line: Transfer-Encoding:", 64},
      {0, "Host: a.test", 0, "", 0},
      {0, "Host:", 2, "got empty host line 'Host:'.", 128},
      {0, "X-Anything: whatever", 0, "", 0},
  };
  for (const row& r : rows) {
    core_test::log_capture log;
    velk_http_data_processor_oline e;
    e.in_headers = 1;
    e.status = r.status;
    std::string text = r.line;
    EXPECT_EQ(e.header_line_parse(&text[0]), r.result) << r.line;
    std::string got = log.capture();
    if (r.message[0] == '\0') {
      EXPECT_EQ(got, "") << r.line;
    } else {
      EXPECT_EQ(got, std::string(W) + r.message + "\n") << r.line;
      hook_debug_print_mask(r.message_class);
      core_test::log_capture quiet;
      text = r.line;
      e.in_headers = 1;
      e.header_line_parse(&text[0]);
      EXPECT_EQ(quiet.capture(), "") << "class of " << r.line;
      hook_debug_print_mask(0);
    }
  }
}

TEST(http_header_lines, fields_they_set) {
  velk_http_data_processor_oline e;
  e.in_headers = 1;
  auto parse = [&](std::string text) { return e.header_line_parse(&text[0]); };
  parse("Content-Length: 42");
  EXPECT_EQ(e.content_length, 42);
  // A length that does not fit is refused and leaves the field as it was.
  EXPECT_EQ(parse("Content-Length: 99999999999"), 1);
  EXPECT_EQ(e.content_length, 42);
  parse("Content-Length: nope");
  EXPECT_EQ(e.content_length, 42);
  parse("Content-Length: -7");
  EXPECT_EQ(e.content_length, -7);
  parse("Content-Type: TEXT/PLAIN");
  EXPECT_EQ(e.content_type, 1);
  parse("Content-Type: text/html; charset=utf-8");
  EXPECT_EQ(e.content_type, 2);
  EXPECT_STREQ(e.content_type_text, "text/html; charset=utf-8");
  parse("Transfer-Encoding: gzip, chunked");
  EXPECT_EQ(e.rx_chunked, 0);
  EXPECT_STREQ(e.transfer_encoding, "gzip  chunked");
  parse("Transfer-Encoding: Chunked");
  EXPECT_EQ(e.rx_chunked, 1);
  EXPECT_EQ(e.rx_chunk_state, 1);
  parse("Connection: close");
  EXPECT_EQ(e.close_after_response, 1);
  EXPECT_EQ(e.request_close, 1);
  EXPECT_EQ(e.close_after_exchange, 0);
  e.status = 200;
  parse("Connection: close");
  EXPECT_EQ(e.close_after_exchange, 1);
  parse("Expect: 100-continue");
  EXPECT_EQ(e.expect_continue, 1);
  EXPECT_EQ(parse("Host: one.test"), 0);
  EXPECT_EQ(parse("Host: one.test"), 0);
  EXPECT_EQ(parse("Host: two.test"), 2);
  EXPECT_STREQ(e.host, "one.test");
}

TEST(http_content_types, parsing_and_naming) {
  EXPECT_EQ(velk_http_data_processor_oline::parse_content_type("application/JSON;x"), 13);
  EXPECT_EQ(velk_http_data_processor_oline::parse_content_type(""), 99);
  EXPECT_EQ(velk_http_data_processor_oline::parse_content_type(";text/plain"), 99);
  EXPECT_EQ(velk_http_data_processor_oline::parse_content_type("image/png"), 99);
  EXPECT_STREQ(velk_http_content_type_name(14), "application/octet-stream");
  EXPECT_STREQ(velk_http_content_type_name(10), "application/x-www-form-urlencoded");
  for (int code : {0, 3, 9, 15, 99, -1}) EXPECT_STREQ(velk_http_content_type_name(code), "binary/unknown");
}

// Bodies served from a string, a few bytes at a time when step is set.
struct body_source {
  std::string data;
  size_t at = 0;
  int end_early_at = -1;
  int step = 0;
  static int give(velk_http_data_processor_oline*, void* user, char* buffer, int max) {
    body_source* s = static_cast<body_source*>(user);
    if (s->end_early_at >= 0 && s->at >= static_cast<size_t>(s->end_early_at)) return -1;
    if (s->at >= s->data.size()) return -1;
    int n = static_cast<int>(std::min<size_t>(max, s->data.size() - s->at));
    if (s->step > 0 && n > s->step) n = s->step;
    memcpy(buffer, s->data.data() + s->at, n);
    s->at += n;
    return n;
  }
};

TEST(http_requests, golden_bytes) {
  {
    velk_http_data_processor_oline e;
    e.request_close = 1;
    ASSERT_EQ(e.start_http_GET("updates.test", "/downloads/a b\xe9%~.gz"), 1);
    EXPECT_EQ(drain(e),
              "GET /downloads/a%20b%e9%~.gz HTTP/1.1\r\nHost: updates.test\r\nContent-Length: 0\r\n"
              "Accept-Encoding: identity\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(e.close_after_exchange, 1);
    EXPECT_EQ(e.client_mode, 1);
    core_test::log_capture log;
    EXPECT_EQ(e.start_http_GET("updates.test", "/again"), 0);
    EXPECT_EQ(log.capture(), "");
    EXPECT_EQ(drain(e), "");
  }
  {
    velk_http_data_processor_oline e;
    e.force_http10 = 1;
    e.start_http_GET(nullptr, nullptr);
    EXPECT_EQ(drain(e),
              "GET / HTTP/1.0\r\nHost: (null)\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\n"
              "Connection: close\r\n\r\n");
  }
  {
    velk_http_data_processor_oline e;
    e.send_expect_continue = 1;
    EXPECT_EQ(e.set_basic_authorization("", "pw"), 1);
    e.start_http_HEAD("h", "/a b");
    EXPECT_EQ(drain(e),
              "HEAD /a b HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\nAuthorization: Basic OnB3\r\n"
              "Accept-Encoding: identity\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_STREQ(e.sent_method, "HEAD");
  }
  {
    velk_http_data_processor_oline e;
    e.set_basic_authorization("Aladdin", "open sesame");
    body_source body{"0123456789"};
    e.user = &body;
    e.content_body_get_tx_data = body_source::give;
    EXPECT_EQ(e.start_http_POST("h", "/form", 10, 10), 1);
    EXPECT_EQ(drain(e),
              "POST /form HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded; "
              "charset=utf-8\r\nContent-Length: 10\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "Accept-Encoding: identity\r\n\r\n0123456789");
  }
}

TEST(http_requests, over_long_credentials_are_cut_and_never_logged) {
  core_test::log_capture log;
  velk_http_data_processor_oline e;
  std::string secret(70, 's');
  EXPECT_EQ(e.set_basic_authorization("user", secret.c_str()), 0);
  EXPECT_EQ(strlen(e.auth_password), 63u);
  std::string got = log.capture();
  EXPECT_EQ(got, "Error in velk_http_data_processor_oline::set_basic_authorization(), password too long.\n");
  EXPECT_EQ(got.find("sss"), std::string::npos);
}

TEST(http_responses, golden_bytes) {
  struct row {
    const char* request;  // start line of the received request
    int (*send)(velk_http_data_processor_oline&);
    const char* bytes;
  };
  const row rows[] = {
      {"GET / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response_100(); },
       "HTTP/1.1 100 continue\r\nContent-Length: 0\r\n\r\n"},
      {"GET / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response_301("/new"); },
       "HTTP/1.1 301 Moved Permanently\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n"},
      {"GET / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response_400(nullptr); },
       "HTTP/1.1 400 Bad request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"GET / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response_413(""); },
       "HTTP/1.1 413 Content Body Too Large\r\nContent-Length: 0\r\n\r\n"},
      {"GET / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response_415(nullptr); },
       "HTTP/1.1 415 Content Body in Unsupported Format\r\nContent-Length: 0\r\n\r\n"},
      {"GET / HTTP/1.0", [](velk_http_data_processor_oline& e) { return e.send_response_501(); },
       "HTTP/1.1 501 Unimplemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"HEAD / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response(200, 2, 10, "OK"); },
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 10\r\n\r\n"},
      {"GET / HTTP/1.1", [](velk_http_data_processor_oline& e) { return e.send_response(404, 7, 0, "Gone"); },
       "HTTP/1.1 404 Gone\r\nContent-Type: binary/unknown; charset=utf-8\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const row& r : rows) {
    velk_http_data_processor_oline e;
    std::string start = r.request;
    e.header_line_parse(&start[0]);
    EXPECT_EQ(r.send(e), 1) << r.bytes;
    EXPECT_EQ(drain(e), r.bytes);
  }
}

TEST(http_responses, chunked_and_open_ended_bodies) {
  std::string big(20000, 'b');
  {
    velk_http_data_processor_oline e;
    e.allow_chunked_tx = 1;
    body_source body{big};
    e.user = &body;
    e.content_body_get_tx_data = body_source::give;
    std::string start = "GET / HTTP/1.1";
    e.header_line_parse(&start[0]);
    EXPECT_EQ(e.send_response(200, 14, -1, "OK"), 1);
    EXPECT_EQ(drain(e), "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream; charset=utf-8\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n2000\r\n" +
                            big.substr(0, 8192) + "\r\n2000\r\n" + big.substr(0, 8192) + "\r\ne20\r\n" +
                            big.substr(0, 3616) + "\r\n0\r\n\r\n");
    EXPECT_EQ(e.close_after_response, 0);
  }
  {
    static int closed = 0;
    velk_http_data_processor_oline e;
    body_source body{"open ended"};
    e.user = &body;
    e.content_body_get_tx_data = body_source::give;
    e.connection_closed = [](velk_http_data_processor_oline*, void*) { ++closed; };
    std::string start = "GET / HTTP/1.1";
    e.header_line_parse(&start[0]);
    EXPECT_EQ(e.send_response(200, 1, -1, "OK"), 1);
    EXPECT_EQ(drain(e), "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
                        "open ended");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(e.close_after_response, 0);
  }
}

TEST(http_responses, body_pump_errors_and_refusals) {
  core_test::log_capture log;
  {
    velk_http_data_processor_oline e;
    body_source body{std::string(100, 'x')};
    body.end_early_at = 60;
    body.step = 30;
    e.user = &body;
    e.content_body_get_tx_data = body_source::give;
    EXPECT_EQ(e.send_response(200, 1, 100, "OK"), 0);
    char buffer[64];
    EXPECT_EQ(e.get_tx_data(buffer, sizeof(buffer)), -1);
  }
  {
    // A callback that claims more than it was asked for is refused before any copy.
    velk_http_data_processor_oline e;
    e.content_body_get_tx_data = [](velk_http_data_processor_oline*, void*, char*, int max) { return max + 1; };
    EXPECT_EQ(e.send_response(200, 1, 10, "OK"), 0);
  }
  {
    velk_http_data_processor_oline e;
    e.content_body_get_tx_data = [](velk_http_data_processor_oline*, void*, char*, int) { return 0; };
    EXPECT_EQ(e.send_response(200, 1, 10, "OK"), 1);
    EXPECT_EQ(e.tx_body_owed, 10);
    log.capture();
    EXPECT_EQ(e.send_response(200, 1, 10, "OK"), 0);
    EXPECT_EQ(e.send_response_100(), 0);
    EXPECT_EQ(log.capture(),
              "Error in velk_http_data_processor_oline, attempt to 'send_response' without completing previous message.\n"
              "Error in velk_http_data_processor_oline, attempt to 'send_response_100' without completing previous message.\n");
  }
  {
    velk_http_data_processor_oline e;
    EXPECT_EQ(e.send_response(200, 1, 10, "OK"), 0);
    EXPECT_EQ(log.capture(),
              "Error in velk_http_data_processor_oline::fill_content_body(), tx callback function was NULL.\n");
    char buffer[8];
    EXPECT_EQ(e.get_tx_data(buffer, 0), -1);
  }
}

}  // namespace
