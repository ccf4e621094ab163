// Wall clock, long date texts and time periods. Dates are checked in UTC with the
// C locale's English names, against the C library's strftime where it can judge.
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "velk.h"
#include "velk_time.h"

namespace {

// Installs UTC and the C locale once, before any test runs, so that timegm, gmtime_r and strftime
// expectations match the English UTC text that the long date helpers produce.
// AddGlobalTestEnvironment takes ownership of the new object.
class utc_c_locale : public ::testing::Environment {
public:
  void SetUp() override {
    // tzset makes the C library reread TZ after setenv changes it; without it, a zone read earlier
    // could still apply.
    setenv("TZ", "UTC", 1);
    tzset();
    // In the C locale, strftime's %r gives hh:mm:ss followed by AM or PM, which the check
    // lowercases to compare with the long date's am/pm.
    setlocale(LC_ALL, "C");
  }
};
::testing::Environment* const utc_environment = ::testing::AddGlobalTestEnvironment(new utc_c_locale);

// Builds a time_t from UTC calendar fields: timegm ignores TZ, and memset zeroes tm_isdst and the
// unused fields. For utc(2026, 3, 1, 0, 0, 0), tm_year is 126 and tm_mon is 2.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t;
  memset(&t, 0, sizeof t);
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// Each helper starts from a fresh velk_fixed_string, so the returned text holds only what one call
// appended.
std::string long_date(time_t when) {
  velk_fixed_string out;
  append_long_date(when, &out);
  return out.text;
}

std::string mmddyy(const char* text) {
  velk_fixed_string out;
  long_date_to_mmddyy(text, &out);
  return out.text;
}

std::string period_text(int seconds, int max_units) {
  velk_fixed_string out;
  format_time_period(&out, seconds, max_units);
  return out.text;
}

// These are compared byte for byte against what the parser appends, so wording, spacing and line
// breaks must match exactly.
const char* const message_format =
    "Invalid time specified.  Format should be similar to:\n3 years, 2 months, 16 days, 7 hours, 4 minutes";
const char* const message_no_unit = "Invalid time specified.  Don't know if you means hours, minutes, etc.";
const char* const message_bad_unit =
    "What time period would you like?  I can handle seconds, minutes,\nhour, days, weeks, months, and years.";
const char* const message_negative = "Sorry, you may only specify positive time periods.";
const char* const message_too_long = "Sorry, that time period is too long.";

}  // namespace

TEST(Clock, ReadingsFollowTheSystemClock) {
  struct timespec before, after;
  // The two CLOCK_REALTIME readings bracket both velk calls, so each result must fall between
  // them.
  clock_gettime(CLOCK_REALTIME, &before);
  int seconds = velk_gettimeofday_seconds();
  int64_t useconds = velk_gettimeofday_useconds();
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(seconds, static_cast<int>(before.tv_sec));
  EXPECT_LE(seconds, static_cast<int>(after.tv_sec));
  // The lower bound truncates nanoseconds to microseconds; the upper bound adds one microsecond of
  // slack.
  int64_t low = static_cast<int64_t>(before.tv_sec) * 1000000 + before.tv_nsec / 1000;
  int64_t high = static_cast<int64_t>(after.tv_sec) * 1000000 + after.tv_nsec / 1000 + 1;
  EXPECT_GE(useconds, low);
  EXPECT_LE(useconds, high);
}

// The rows cover 1st, 2nd, 3rd, 22nd, 23rd and 31st, beside 11th and 13th, which take th. Hours 0
// and 12 both print as 12, with am and pm.
TEST(LongDate, Table) {
  struct row {
    time_t when;
    const char* text;
  } rows[] = {
      {utc(2026, 12, 1, 18, 5, 9), "Tuesday, December 1st, 2026 at 06:05:09 pm"},
      {utc(2026, 12, 13, 6, 48, 22), "Sunday, December 13th, 2026 at 06:48:22 am"},
      {utc(2026, 3, 1, 0, 0, 0), "Sunday, March 1st, 2026 at 12:00:00 am"},
      {utc(2026, 3, 1, 12, 0, 0), "Sunday, March 1st, 2026 at 12:00:00 pm"},
      {utc(2026, 1, 2, 1, 2, 3), "Friday, January 2nd, 2026 at 01:02:03 am"},
      {utc(2026, 1, 11, 23, 59, 59), "Sunday, January 11th, 2026 at 11:59:59 pm"},
      {utc(2026, 1, 22, 13, 0, 0), "Thursday, January 22nd, 2026 at 01:00:00 pm"},
      {utc(2026, 1, 23, 0, 0, 0), "Friday, January 23rd, 2026 at 12:00:00 am"},
      {utc(2026, 1, 31, 0, 0, 0), "Saturday, January 31st, 2026 at 12:00:00 am"},
  };
  for (const row& r : rows) EXPECT_EQ(long_date(r.when), r.text);

  // Appended, not replacing what was there.
  velk_fixed_string out;
  out.append("at: ");
  append_long_date(utc(2026, 3, 1, 0, 0, 0), &out);
  EXPECT_STREQ(out.text, "at: Sunday, March 1st, 2026 at 12:00:00 am");
}

// Every day of 2026 at midnight and noon, and random moments over a wide range:
// the short form equals strftime's %m/%d/%y, the ordinal suits the day, and the
// clock part equals strftime's %r in lower case.
TEST(LongDate, AgreesWithStrftime) {
  // For each moment, strftime on the gmtime_r fields gives the expected mm/dd/yy and clock text,
  // and the ordinal is worked out from the day number. Reading the long date back through
  // long_date_to_mmddyy checks that parser at the same time.
  auto check = [](time_t when) {
    struct tm t;
    gmtime_r(&when, &t);
    char expected_short[16], expected_clock[32];
    strftime(expected_short, sizeof expected_short, "%m/%d/%y", &t);
    strftime(expected_clock, sizeof expected_clock, "%r", &t);
    for (char* c = expected_clock; *c; ++c) *c = static_cast<char>(tolower(*c));
    std::string text = long_date(when);
    EXPECT_EQ(mmddyy(text.c_str()), expected_short) << text;
    const char* ending = "th";
    int d = t.tm_mday;
    // Days 11, 12 and 13 fall through to th, as do 4 to 20 and 24 to 30.
    if (d == 1 || d == 21 || d == 31) ending = "st";
    if (d == 2 || d == 22) ending = "nd";
    if (d == 3 || d == 23) ending = "rd";
    std::string day = " " + std::to_string(d) + ending + ", ";
    EXPECT_NE(text.find(day), std::string::npos) << text;
    std::string tail = " at " + std::string(expected_clock);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  };
  // 2026 is not a leap year, so 365 steps of 86400 seconds visit each day once; adding 43200 gives
  // noon.
  for (int day = 0; day < 365; ++day) {
    time_t midnight = utc(2026, 1, 1, 0, 0, 0) + day * 86400;
    check(midnight);
    check(midnight + 43200);
  }
  std::mt19937 random(2026);
  // The fixed seed repeats the same moments on every run; mt19937 returns 32-bit values, which the
  // modulo folds into 0 to 4102444799.
  for (int i = 0; i < 2000; ++i) check(static_cast<time_t>(random() % 4102444800u));  // 1970 to 2100
}

TEST(LongDate, MomentWithoutLocalTimeAppendsNothing) {
  velk_fixed_string out;
  out.append("kept");
  // LLONG_MAX seconds lies far past any year a struct tm can hold, so there is no calendar
  // breakdown; text and length must stay as they were.
  append_long_date(static_cast<time_t>(LLONG_MAX), &out);
  EXPECT_STREQ(out.text, "kept");
  EXPECT_EQ(out.length, 4);
}

// The rows show the parser skipping the first word, matching the month name without regard to
// case, padding the day digits to two, then taking the year word's third and fourth characters. So
// 2031 gives 31, 123 gives 3 and 12 gives nothing; a day of 1x still gives 01.
TEST(ShortDate, Table) {
  struct row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"Sunday, December 13th, 2026 at 06:48:22 am", "12/13/26"},
      {"Tuesday, December 1st, 2026 at 06:05:09 pm", "12/01/26"},
      {"x may 5th, 2031 at 1", "05/05/31"},
      {"x april 1x 2031", "04/01/31"},
      {"x Foo 7th, 2031", "Some really weird month, tell Tammet/07/31"},
      {"x December", "12/"},
      {"x December 9", "12/09/"},
      {"onlyoneword", ""},
      {"x JANUARY 10th, 1999", "01/10/99"},
      {"x Mays 10th, 1999", "Some really weird month, tell Tammet/10/99"},
      {"x May 5 skipped 2031", "05/05/31"},  // a one-character day skips one more word
      // Short year words give only the characters they have.
      {"x May 5th, 1", "05/05/"},
      {"x May 5th, 12", "05/05/"},
      {"x May 5th, 123", "05/05/3"},
      {"x May 5th, 12 at", "05/05/"},
  };
  for (const row& r : rows) EXPECT_EQ(mmddyy(r.text), r.expected) << r.text;
  // A null text appends nothing and leaves the output empty.
  EXPECT_EQ(mmddyy(nullptr), "");

  // A short year word at the very end of a heap block is not read past.
  for (const char* bytes : {"x May 5 1 7", "x May 5th, 1", "x May 5th, 12"}) {
    // n = strlen + 1 leaves no slack after the NUL, so any read beyond it falls outside the block,
    // where a memory checker reports it. The result itself is not compared.
    size_t n = strlen(bytes) + 1;
    std::unique_ptr<char[]> exact(new char[n]);
    memcpy(exact.get(), bytes, n);
    mmddyy(exact.get());
  }
}

// The totals imply a year of 31556736 seconds and a month of a twelfth of that, 2629728. So 3
// years, 2 months and 16 days is 94670208 + 5259456 + 1382400 = 101312064. Words such as and, and
// trailing commas, are skipped; m means minutes and mo means months. A negative term is accepted
// while the total stays positive.
TEST(TimePeriod, ParseTable) {
  struct row {
    const char* text;
    int seconds;
  } rows[] = {
      {"3 years, 2 months and 16 days", 101312064},
      {"2 w and and 1 s", 1209601},
      {"1 hour 1 second", 3601},
      {"3 mo", 7889184},
      {"3 m", 180},
      {"-1 days 2 days", 86400},
      {"0 seconds", 0},
      {"1 SEC", 1},
      {"2 years,", 63113472},
      {"+5 h", 18000},
      {"68 years", 2145858048},
      {"2147483647 s", INT_MAX},
      {"4294967298 s", INT_MAX},  // the count saturates at 32 bits, it never wraps to 2
      {"2147483646 s and 1 s", INT_MAX},
      {"-5 s 2147483647 s", INT_MAX - 5},
  };
  for (const row& r : rows) {
    // Seconds starts at -1, so a successful call must overwrite it.
    int seconds = -1;
    velk_fixed_string messages;
    EXPECT_EQ(parse_time_period(r.text, &seconds, &messages), 1) << r.text << ": " << messages.text;
    EXPECT_EQ(seconds, r.seconds) << r.text;
    EXPECT_STREQ(messages.text, "") << r.text;
    // A null seconds pointer still validates the text and returns 1.
    EXPECT_EQ(parse_time_period(r.text, nullptr, &messages), 1) << r.text;
  }
}

// Each refusal returns 0, sets seconds to 0, and appends its message after the > put there first,
// which shows the message is appended, not written over. 69 years is 69 × 31556736 = 2177414784,
// just above INT_MAX, while 68 years passes.
TEST(TimePeriod, Refusals) {
  std::string many_years;
  for (int i = 0; i < 300; ++i) many_years += "2147483647 years ";
  struct row {
    const char* text;
    const char* message;
  } rows[] = {
      {nullptr, "You must specify a time string."},
      {"", message_format},
      {" 3 days", message_format},
      {"days", message_format},
      {"3 days 4", message_no_unit},
      {"3days", message_no_unit},
      {"3", message_no_unit},
      {"3 fortnights", message_bad_unit},
      {"3 secs", message_bad_unit},
      {"3 hrs", message_bad_unit},
      {"3 and", message_bad_unit},
      {"-1 days", message_negative},
      {"1 s -2 s", message_negative},
      // Totals beyond 32 bits are refused, never wrapped.
      {"200 years", message_too_long},
      {"69 years", message_too_long},
      {"2147483647 s 1 s", message_too_long},
      {"2147483647 years", message_too_long},
      {many_years.c_str(), message_too_long},
      {"-200 years", message_negative},
      {"-2147483648 s -1 s", message_negative},
  };
  for (const row& r : rows) {
    int seconds = -1;
    velk_fixed_string messages;
    messages.append(">");
    EXPECT_EQ(parse_time_period(r.text, &seconds, &messages), 0) << (r.text ? r.text : "NULL");
    EXPECT_EQ(seconds, 0);
    EXPECT_EQ(std::string(messages.text), ">" + std::string(r.message)) << (r.text ? r.text : "NULL");
  }
}

// With one unit the value collapses to a single rounded unit: 44 stays seconds, 45 becomes 1
// minutes, 86399 becomes 1 days, and 2103782, about 0.8 of a 2629728-second month, becomes 1
// months. More units keep remainders and skip zero ones. For example, 100000000 is 3 years and 2
// months, then 70336 = 19 hours, 32 minutes, 16 seconds. A max_units of 0 or below acts as 1.
TEST(TimePeriod, FormatTable) {
  struct row {
    int seconds;
    int max_units;
    const char* text;
  } rows[] = {
      {0, 1, "0 seconds"},
      {0, 7, "0 seconds"},
      {61, 3, "1 minutes, 1 seconds"},
      {60, 3, "1 minutes"},
      {3599, 3, "59 minutes, 59 seconds"},
      {3661, 2, "1 hours, 1 minutes"},
      {3661, 1, "1 hours"},
      {44, 1, "44 seconds"},
      {45, 1, "1 minutes"},
      {86399, 1, "1 days"},
      {87000, 2, "1 days, 10 minutes"},
      {2103782, 1, "1 months"},
      {2103782, 2, "24 days, 8 hours"},
      {100000000, 7, "3 years, 2 months, 19 hours, 32 minutes, 16 seconds"},
      {100000000, 2, "3 years, 2 months"},
      {-5, 3, "-5 seconds"},
      {-100000, 3, "-40 seconds"},
      {3661, 0, "1 hours"},
      {3661, -7, "1 hours"},
      {INT_MAX, 1, "68 years"},
      {1, 1, "1 seconds"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(period_text(r.seconds, r.max_units), r.text) << r.seconds << " / " << r.max_units;
  }
  // Like the long date, the period text goes after what the string already holds.
  velk_fixed_string out;
  out.append("in ");
  format_time_period(&out, 120, 2);
  EXPECT_STREQ(out.text, "in 2 minutes");
}

// With six units nothing is rounded, so reading the text back gives the same number.
TEST(TimePeriod, FormatThenParseRoundTrip) {
  // The first sample is INT_MAX, and the modulo by INT_MAX + 1 keeps the rest in 0 to INT_MAX.
  // ASSERT stops at the first mismatch rather than flooding the log.
  std::mt19937 random(99);
  for (int i = 0; i < 100000; ++i) {
    int seconds = i == 0 ? INT_MAX : static_cast<int>(random() % (static_cast<unsigned>(INT_MAX) + 1u));
    std::string text = period_text(seconds, 6);
    int back = -1;
    velk_fixed_string messages;
    ASSERT_EQ(parse_time_period(text.c_str(), &back, &messages), 1) << text << ": " << messages.text;
    ASSERT_EQ(back, seconds) << text;
  }
}
