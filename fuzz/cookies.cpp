// The cookie parser: a prefix and the value of a "Cookie:" line come from the input,
// once through parse_cookie_header and once as a header line of a received request.
// Checks: stored keys, values and domains fit their fields; each non-empty key is stored once;
// the count never exceeds the number of pairs in the text; every stored key can be
// looked up; the Set-Cookie lines written for the cookies stay within the fixed string.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "velk.h"
#include "velk_http.h"
#include "velk_words.h"

namespace {

bool empty_word(const char* key) { return key[0] == '\0' || key[0] == ' ' || key[0] == '\t' || key[0] == '\n'; }

void check_list(velk_http_data_processor_oline& e) {
  for (const velk_http_cookie* c = e.received_cookies; c != nullptr; c = c->next) {
    FUZZ_CHECK(strnlen(c->key, sizeof(c->key)) < sizeof(c->key));
    FUZZ_CHECK(strnlen(c->domain, sizeof(c->domain)) < sizeof(c->domain));
    FUZZ_CHECK(strnlen(c->value, sizeof(c->value)) < sizeof(c->value));
    FUZZ_CHECK(e.get_received_cookie(c->key) != nullptr);
    // A key stands once. A key that was too long leaves its record with an empty key, so
    // empty keys (also those that begin with a blank or tab) may stand more than once.
    if (empty_word(c->key)) continue;
    for (const velk_http_cookie* d = c->next; d != nullptr; d = d->next)
      FUZZ_CHECK(!words_equal(c->key, d->key));
  }
}

int on_message(velk_http_data_processor_oline*, void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  std::string prefix = in.text();
  std::string text = in.rest_text();

  {
    velk_http_data_processor_oline e;
    e.set_cookie_prefix(prefix.c_str());
    int n = e.parse_cookie_header(text.c_str());
    // Each pass takes one token (none when the text begins with a blank or ';') and the
    // blanks and ';' after it.
    size_t pairs = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (i == 0 || (text[i] != ' ' && text[i] != ';' && (text[i - 1] == ' ' || text[i - 1] == ';'))) ++pairs;
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= pairs);
    check_list(e);
    // The received cookies sent back as Set-Cookie lines.
    for (const velk_http_cookie* c = e.received_cookies; c != nullptr; c = c->next)
      e.set_cookie(c->key, c->value, prefix.c_str(), c->value[0], c->value[0] & 1);
    auto* lines = new velk_fixed_string;
    e.append_set_cookie_headers(lines);
    FUZZ_CHECK(lines->length >= 0 && lines->length <= 6000);
    delete lines;
    // Taking the cookies out again one by one empties the list.
    while (e.received_cookies != nullptr) {
      velk_http_cookie* first = e.received_cookies;
      e.remove_received_cookie(first->key);
      FUZZ_CHECK(e.received_cookies != first);
    }
  }

  {
    // The same value on a request's Cookie: line (line ends and NULs cannot stand in it).
    std::string value = text;
    for (char& c : value)
      if (c == '\r' || c == '\n') c = ' ';
    std::string request = "GET / HTTP/1.1\r\nHost: fuzz\r\nCookie: " + value + "\r\n\r\n";
    velk_http_data_processor_oline e;
    e.set_cookie_prefix(prefix.c_str());
    e.message_received = on_message;
    e.message_complete = on_message;
    e.add_incoming_data(reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
    check_list(e);
  }
  return 0;
}
