// Option words in command texts: a text, an option name, a list of words and the flags
// come from the input.
// Checks: the text handed back is the text itself, the fixed string's text or NULL as
// the rules allow; nothing built is longer than the text it came from; a fixed string's
// length matches its text.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "velk.h"
#include "velk_options.h"

namespace {

void check_string(const velk_fixed_string* s, size_t bound) {
  FUZZ_CHECK(s->length >= 0 && s->length <= 5999);
  FUZZ_CHECK(strlen(s->text) == static_cast<size_t>(s->length));
  FUZZ_CHECK(static_cast<size_t>(s->length) <= bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  int flags = in.byte() & 15;
  std::string name = in.text();
  std::string list = in.text();
  std::string text = in.rest_text();
  if (text.size() > 5000) text.resize(5000);

  FUZZ_CHECK((dash_option_prefix(text.c_str(), name.c_str()) & ~1) == 0);
  FUZZ_CHECK((option_word_matches(text.c_str(), name.c_str(), flags) & ~1) == 0);

  auto* out = new velk_fixed_string;
  int found = extract_option(text.c_str(), out, name.c_str(), flags);
  FUZZ_CHECK(found == 0 || found == 1);
  check_string(out, text.size());
  if (!found && !(flags & option_anywhere)) FUZZ_CHECK(out->length == 0);

  int flag = -1;
  const char* rest = strip_option(text.c_str(), out, name.c_str(), &flag);
  FUZZ_CHECK(flag == 0 || flag == 1);
  FUZZ_CHECK(rest == nullptr || rest == text.c_str() || rest == out->text);
  if (rest == nullptr) FUZZ_CHECK(text.empty() || flag == 1);
  if (rest == text.c_str()) FUZZ_CHECK(flag == 0);
  if (rest == out->text) {
    FUZZ_CHECK(flag == 1);
    check_string(out, text.size());
  }

  flag = -1;
  rest = strip_force_option(text.c_str(), out, &flag);
  FUZZ_CHECK(flag == 0 || flag == 1);
  FUZZ_CHECK(rest == nullptr || rest == text.c_str() || rest == out->text);
  check_string(out, text.size());

  out->clear();
  remove_words_in_list(text.c_str(), out, list.c_str());
  check_string(out, text.size());
  delete out;
  return 0;
}
