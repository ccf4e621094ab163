// Cookies of the HTTP message engine: Cookie: parsing, the lists and Set-Cookie: lines.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../core/core_test_support.h"
#include "velk_http.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> pairs;

pairs list_of(velk_http_cookie* c) {
  pairs out;
  // The list is walked from its head, so the pairs come out in list order. The tables below expect
  // the newest cookie first.
  for (; c != nullptr; c = c->next) out.emplace_back(c->key, c->value);
  return out;
}

TEST(http_cookies, parsing_cookie_values) {
  struct row {
    const char* prefix;
    const char* value;
    int count;
    pairs newest_first;
  };
  // Each row checks one rule. A matching prefix is stripped case-insensitively and non-matching
  // names are dropped. Text after the first '=' is the value, and a bare name gets an empty value.
  // An empty piece before ';' still counts, and tabs stay inside names and values. "K" replaces
  // "k" in the list, though both are counted.
  const row rows[] = {
      {"", "a=1; b=2", 2, {{"b", "2"}, {"a", "1"}}},
      {"sid_", "SID_x=5; y=6", 1, {{"x", "5"}}},
      {"", "a=1=2; flag", 2, {{"flag", ""}, {"a", "1=2"}}},
      {"", ";a=1", 2, {{"a", "1"}, {"", ""}}},
      {"", "t\tab=v\tw", 1, {{"t\tab", "v\tw"}}},
      {"", "k=1; K=2", 2, {{"k", "2"}}},
      {"", "", 0, {}},
  };
  for (const row& r : rows) {
    velk_http_data_processor_oline e;
    e.set_cookie_prefix(r.prefix);
    EXPECT_EQ(e.parse_cookie_header(r.value), r.count) << r.value;
    EXPECT_EQ(list_of(e.received_cookies), r.newest_first) << r.value;
  }
  velk_http_data_processor_oline e;
  EXPECT_EQ(e.parse_cookie_header(nullptr), 0);
}

TEST(http_cookies, cookie_header_line_reaches_the_received_list) {
  velk_http_data_processor_oline e;
  std::string in = "GET / HTTP/1.1\r\nCookie: id=42; theme=dark\r\n\r\n";
  e.message_received = [](velk_http_data_processor_oline*, void*) { return 1; };
  e.message_complete = [](velk_http_data_processor_oline*, void*) { return 1; };
  EXPECT_EQ(e.add_incoming_data(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())), 1);
  // A Cookie: line in a parsed request fills the received list. Lookup by key ignores case, and
  // removing an absent key changes nothing.
  EXPECT_STREQ(e.get_received_cookie("ID"), "42");
  EXPECT_STREQ(e.get_received_cookie("theme"), "dark");
  e.remove_received_cookie("nothing");
  e.remove_received_cookie("id");
  EXPECT_EQ(e.get_received_cookie("id"), nullptr);
  EXPECT_STREQ(e.get_received_cookie("theme"), "dark");
}

TEST(http_cookies, set_cookie_lines_and_expiry) {
  velk_http_data_processor_oline e;
  e.set_cookie("id", "42", "", 3600, 1);
  velk_fixed_string text;
  e.append_set_cookie_headers(&text);
  // The last argument adds Secure. An empty domain is still written as "Domain=", and Path is
  // always "/".
  EXPECT_STREQ(text.text, "Set-Cookie: id=42; Domain=; Path=/; Max-Age=3600; HttpOnly; Secure\r\n");
  e.set_cookie_prefix("app_");
  e.set_cookie("lang", "en", "game.test", 60, 0);
  e.expire_cookie("ID", nullptr);
  text.clear();
  e.append_set_cookie_headers(&text);
  // The prefix set after "id" was stored still appears in its output, as app_id. The expired
  // cookie keeps its record with an empty value and Max-Age=0, and it is written after lang.
  EXPECT_STREQ(text.text,
               "Set-Cookie: app_lang=en; Domain=game.test; Path=/; Max-Age=60; HttpOnly\r\n"
               "Set-Cookie: app_id=; Domain=; Path=/; Max-Age=0; HttpOnly\r\n");
  // An expired cookie reads back as an empty string, not as a null pointer.
  EXPECT_STREQ(e.get_outgoing_cookie("id"), "");
  // Requests and general responses carry them.
  e.start_http_GET("h", "/");
  char buffer[512];
  int n = e.get_tx_data(buffer, sizeof(buffer));
  // start_http_GET writes the stored Set-Cookie lines into the outgoing request.
  EXPECT_NE(std::string(buffer, n).find("Set-Cookie: app_lang=en;"), std::string::npos);
}

TEST(http_cookies, length_limits_and_messages) {
  core_test::log_capture log;
  velk_http_cookie c;
  std::string k63(63, 'k'), k64(64, 'k');
  EXPECT_EQ(c.set_key(k63.c_str()), 1);
  // Keys take up to 63 characters. A 64-character key is refused with 0 and the old key is kept,
  // while a null key sets an empty one.
  EXPECT_EQ(c.set_key(k64.c_str()), 0);
  EXPECT_EQ(std::string(c.key), k63);
  EXPECT_EQ(log.capture(), "Error in velk_http_cookie::set_key() - incoming string '" + k64 + "' too long.\n");
  EXPECT_EQ(c.set_domain(std::string(64, 'd').c_str()), 0);
  EXPECT_EQ(c.set_value(std::string(255, 'v').c_str()), 1);
  // Values take up to 255 characters, so 256 is refused and the 255-character value stays.
  EXPECT_EQ(c.set_value(std::string(256, 'v').c_str()), 0);
  EXPECT_EQ(std::string(c.value), std::string(255, 'v'));
  EXPECT_EQ(c.set_key(nullptr), 1);
  EXPECT_STREQ(c.key, "");
  // Discards the log collected so far, so the next comparison sees only the prefix error.
  log.capture();
  velk_http_data_processor_oline e;
  EXPECT_EQ(e.set_cookie_prefix(std::string(32, 'p').c_str()), 0);
  EXPECT_EQ(log.capture(), "Error in velk_http_cookie::set_cookie_prefix() - incoming string '" +
                               std::string(32, 'p') + "' too long.\n");
  // Prefixes take up to 31 characters.
  EXPECT_EQ(e.set_cookie_prefix(std::string(31, 'p').c_str()), 1);
  // A new record whose key is too long stays, with an empty key.
  e.set_cookie(k64.c_str(), "v", "", 0, 0);
  // Even with its key refused, set_cookie adds the record, leaving it with an empty key.
  EXPECT_EQ(list_of(e.outgoing_cookies), (pairs{{"", "v"}}));
}

}  // namespace
