// Time periods and date texts over arbitrary input: a period text typed by a person, a
// long date text, a number of seconds and a moment.
// Checks: a period is either read (a total of 0 or more, no message) or refused (0 stored,
// exactly one message); a period written with every unit reads back as the same number
// of seconds; a long date of a moment turns into the month/day/year of that moment.
#include <cstring>
#include <ctime>
#include <string>

#include "fuzz_input.h"
#include "velk.h"
#include "velk_time.h"

namespace {

int32_t word32(fuzz_input& in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | in.byte();
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  int32_t seconds_in = word32(in);
  int max_units = static_cast<int8_t>(in.byte());
  int64_t moment = static_cast<int64_t>(word32(in)) * (1 + in.byte() % 4);
  std::string period = in.text();
  std::string date = in.rest_text();

  auto* messages = new velk_fixed_string;
  int seconds = -7;
  int r = parse_time_period(period.c_str(), &seconds, messages);
  if (r == 1) {
    FUZZ_CHECK(seconds >= 0 && messages->length == 0);
  } else {
    FUZZ_CHECK(r == 0 && seconds == 0 && messages->length > 0);
  }
  FUZZ_CHECK(parse_time_period(period.c_str(), nullptr, messages) == r);

  auto* out = new velk_fixed_string;
  format_time_period(out, seconds_in, max_units);
  FUZZ_CHECK(out->length > 0 && out->length <= 5999);
  if (seconds_in >= 0) {
    // With six units or more every unit is written, none rounded, and the rest goes to seconds.
    out->clear();
    format_time_period(out, seconds_in, 6 + (max_units & 3));
    int back = -1;
    messages->clear();
    FUZZ_CHECK(parse_time_period(out->text, &back, messages) == 1);
    FUZZ_CHECK(back == seconds_in);
  }

  out->clear();
  long_date_to_mmddyy(date.c_str(), out);
  FUZZ_CHECK(out->length >= 0 && out->length <= 5999);

  time_t when = static_cast<time_t>(moment);
  out->clear();
  append_long_date(when, out);
  struct tm local;
  if (localtime_r(&when, &local) != nullptr && local.tm_year >= 0 && local.tm_year <= 8099) {
    char expected[32];
    strftime(expected, sizeof(expected), "%m/%d/%y", &local);
    auto* short_form = new velk_fixed_string;
    long_date_to_mmddyy(out->text, short_form);
    FUZZ_CHECK(strcmp(short_form->text, expected) == 0);
    delete short_form;
  }
  delete out;
  delete messages;
  return 0;
}
