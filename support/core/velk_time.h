// Wall clock, long date texts and time periods typed by a person.
#ifndef VELK_TIME_H
#define VELK_TIME_H

#include <cstdint>
#include <ctime>

#include "velk.h"

// The seconds part of gettimeofday; 0 (and a report) when the call fails.
int velk_gettimeofday_seconds();
// Microseconds since the epoch; 0 (and a report) when the call fails.
int64_t velk_gettimeofday_useconds();

// Appends the moment in local time as "Tuesday, December 1st, 2026 at 06:05:09 pm".
// Nothing is appended for a moment the platform cannot turn into a local time.
void append_long_date(time_t when, velk_fixed_string* out);
// Appends the month/day/year form ("12/01/26") of a long date text.
void long_date_to_mmddyy(const char* text, velk_fixed_string* out);

// Reads a period such as "3 years, 2 months and 16 days" into seconds: 1 with the
// total stored through seconds (when not NULL), or 0 with one user message appended
// to messages and 0 stored.
int parse_time_period(const char* text, int* seconds, velk_fixed_string* messages);
// Appends seconds as a period text of at most max_units units ("1 hours, 1 minutes").
void format_time_period(velk_fixed_string* out, int seconds, int max_units);

#endif
