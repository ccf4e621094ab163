// Wall clock, long date texts and time periods.
#include "velk_time.h"

#include <sys/time.h>

#include <climits>
#include <cstdio>

#include "velk_words.h"

int velk_gettimeofday_seconds() {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    hook_debug_print("Error in velk_gettimeofday_seconds(), syscall failed.", VELK_MSG_MISUSE, VELK_CAT_UTILITIES);
    return 0;
  }
  // Failure returns 0, which cannot be told apart from a clock reading of 0.
  return static_cast<int>(now.tv_sec);
}

int64_t velk_gettimeofday_useconds() {
  struct timeval now;
  if (gettimeofday(&now, nullptr) != 0) {
    hook_debug_print("Error in velk_gettimeofday_useconds(), syscall failed.", VELK_MSG_MISUSE,
                     VELK_CAT_UTILITIES);
    return 0;
  }
  // A reading of 2 seconds and 500 microseconds gives 2000500.
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

// Writes the weekday and month, the day with an English ordinal ending, then the year and a
// 12-hour time; the day and year parts are left out when %d does not yield exactly two digits.
void append_long_date(time_t when, velk_fixed_string* out) {
  struct tm local;
  // A moment outside the platform's calendar has no local time: nothing to write.
  if (out == nullptr || localtime_r(&when, &local) == nullptr) return;
  char buffer[1024];
  if (strftime(buffer, sizeof buffer, "%A, %B ", &local) == 0) buffer[0] = '\0';
  out->append(buffer);

  char day[8];
  if (strftime(day, sizeof day, "%d", &local) != 2) return;
  out->append(day[0] == '0' ? day + 1 : day);
  const char* ending = "th";
  // Days 10 to 19 keep "th"; otherwise the last digit picks it, so "03" is written "3rd" and "22"
  // "22nd".
  if (day[0] != '1') {
    if (day[1] == '1') ending = "st";
    if (day[1] == '2') ending = "nd";
    if (day[1] == '3') ending = "rd";
  }
  out->append(ending);
  out->append(", ");

  if (strftime(buffer, sizeof buffer, "%Y at %I:%M:%S %P", &local) == 0) buffer[0] = '\0';
  out->append(buffer);
}

// Reads the month from the second word of text, writing its two-digit number, then the day and two
// year digits, each followed by "/".
void long_date_to_mmddyy(const char* text, velk_fixed_string* out) {
  static const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
  if (text == nullptr || out == nullptr) return;
  const char* month = next_arg(text);
  if (month == nullptr) return;
  int number = 0;
  for (int i = 0; i < 12 && number == 0; ++i) {
    if (words_equal(month, months[i])) number = i + 1;
  }
  if (number == 0) {
    out->append("Some really weird month, tell Tammet");
  } else {
    char digits[4];
    snprintf(digits, sizeof digits, "%02d", number);
    out->append(digits);
  }
  out->append("/");

  const char* day = next_arg(month);
  if (day == nullptr) return;
  // A one-digit day word such as "9th," is padded to "09"; "17th" gives "17".
  if (day[1] >= '0' && day[1] <= '9') {
    out->add_char(day[0]);
    out->add_char(day[1]);
  } else {
    out->add_char('0');
    out->add_char(day[0]);
  }
  out->append("/");

  // The year is looked for from the day word's second character on.
  const char* year = next_arg(day + 1);
  if (year == nullptr) return;
  // The third and fourth characters, as far as the year word has them.
  for (int i = 1; i <= 3; ++i) {
    if (is_word_delimiter(year[i])) return;
    if (i >= 2) out->add_char(year[i]);
  }
}

namespace {

struct period_unit {
  int seconds;
  const char* word;   // matched when reading
  int quarter;        // added when one unit is left to write
  const char* text;   // written; NULL: never written
};

// A year is 365.24 days (31556736 seconds) and a month a twelfth of it; each quarter is a quarter
// of its unit, used to round the last written unit to nearest.
const period_unit period_units[] = {
    {1, "seconds,", 0, "%d seconds"},
    {60, "minutes,", 15, "%d minutes"},
    {3600, "hours,", 900, "%d hours"},
    {86400, "days,", 21600, "%d days"},
    {604800, "weeks,", 0, nullptr},
    {2629728, "months,", 657432, "%d months"},
    {31556736, "years,", 7889184, "%d years"},
};
const int period_unit_count = sizeof(period_units) / sizeof(period_units[0]);

// Zeroes the result and appends the message, returning 0 so callers can return it directly.
int refuse(velk_fixed_string* messages, int* seconds, const char* message) {
  if (seconds != nullptr) *seconds = 0;
  if (messages != nullptr) messages->append(message);
  return 0;
}

}  // namespace

int parse_time_period(const char* text, int* seconds, velk_fixed_string* messages) {
  if (seconds != nullptr) *seconds = 0;
  if (text == nullptr) return refuse(messages, seconds, "You must specify a time string.");
  // The sum is kept in 64 bits and refused as soon as it leaves the int range.
  int64_t total = 0;
  const char* w = text;
  for (;;) {
    int number = 0;
    if (!parse_int_arg(w, &number)) {
      return refuse(messages, seconds,
                    "Invalid time specified.  Format should be similar to:"
                    "\n3 years, 2 months, 16 days, 7 hours, 4 minutes");
    }
    const char* u = next_arg(w);
    if (u == nullptr) {
      return refuse(messages, seconds, "Invalid time specified.  Don't know if you means hours, minutes, etc.");
    }
    const period_unit* unit = nullptr;
    for (int i = 0; i < period_unit_count && unit == nullptr; ++i) {
      if (word_prefix_nocase(u, period_units[i].word) != 0) unit = &period_units[i];
    }
    if (unit == nullptr) {
      return refuse(messages, seconds,
                    "What time period would you like?  I can handle seconds, minutes,"
                    "\nhour, days, weeks, months, and years.");
    }
    // "2 hours, 30 minutes" adds 7200 and then 1800, giving 9000.
    total += static_cast<int64_t>(number) * unit->seconds;
    // Checked after each pair, so an overflow midway is refused even if later negative pairs would
    // bring the sum back.
    if (total > INT_MAX) return refuse(messages, seconds, "Sorry, that time period is too long.");
    if (total < INT_MIN) return refuse(messages, seconds, "Sorry, you may only specify positive time periods.");

    w = next_arg(u);
    while (words_equal(w, "and")) w = next_arg(w);
    if (w == nullptr) break;
  }
  // Negative pairs are accepted while the sum stays at or above 0, so "2 hours, -30 minutes" gives
  // 5400.
  if (total < 0) return refuse(messages, seconds, "Sorry, you may only specify positive time periods.");
  if (seconds != nullptr) *seconds = static_cast<int>(total);
  return 1;
}

// Writes at most max_units nonzero units from years down to minutes, skipping weeks, the last one
// rounded; leftover seconds follow outside that limit.
void format_time_period(velk_fixed_string* out, int seconds, int max_units) {
  if (out == nullptr) return;
  int left = max_units < 1 ? 1 : max_units;
  // 64 bits: the quarter unit added near the largest int must not overflow.
  int64_t remaining = seconds;
  bool written = false;
  char piece[64];
  for (int i = period_unit_count - 1; i >= 1; --i) {
    const period_unit& unit = period_units[i];
    if (unit.text == nullptr) continue;
    // With 5400 seconds and one unit: years, months and days give 0, hours (5400 + 900) / 3600 =
    // 1, giving "1 hours"; with two units "1 hours, 30 minutes".
    int64_t n = left == 1 ? (remaining + unit.quarter) / unit.seconds : remaining / unit.seconds;
    if (n > 0) {
      if (written) out->append(", ");
      snprintf(piece, sizeof piece, unit.text, static_cast<int>(n));
      out->append(piece);
      written = true;
      if (--left == 0) return;
    }
    remaining -= n * unit.seconds;
  }
  // Zero seconds writes "0 seconds" so the output is never empty.
  if (remaining > 0 || !written) {
    if (written) out->append(", ");
    snprintf(piece, sizeof piece, "%d seconds", static_cast<int>(remaining));
    out->append(piece);
  }
}
