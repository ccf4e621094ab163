// Random generator and random texts.
#include "velk_random.h"

#include <cstdio>
#include <cstring>

#include "velk_base64.h"
#include "velk_time.h"

namespace {

// Multiplier and starting carry of the lag-8 multiply-with-carry step in next.
const uint32_t mwc_multiplier = 809430660u;
const uint32_t mwc_initial_carry = 362436u;
const uint32_t fill_start = 123456789u;

// Index to character for the alnum and hex texts: 1 to 10 are digits, then letters.
char digit_or_letter(int v) {
  // Maps 1..10 to '0'..'9' and 11 upward to 'a' onward: dice(16) gives '0'..'f', dice(36) gives
  // '0'..'z'.
  return v <= 10 ? static_cast<char>('0' + v - 1) : static_cast<char>('a' + v - 11);
}

}  // namespace

velk_random velk_global_random;

velk_random::velk_random() {
  // Nothing is saved after the entropy is stirred in, so rewind returns to the fixed reset state,
  // not to this seeded one.
  reset();
  seed_from_entropy();
}

// Fills the words from the linear congruential generator x * multiplier + increment.
void velk_random::fill(uint32_t multiplier, uint32_t increment) {
  uint32_t x = fill_start;
  // Each of the eight words takes the next LCG value from the fixed start, wrapping modulo 2^32,
  // and the saved copies match.
  for (int k = 0; k < 8; ++k) {
    q[k] = saved_q[k] = x;
    x = x * multiplier + increment;
  }
  carry = saved_carry = mwc_initial_carry;
  index = saved_index = 0;
}

void velk_random::reset() { fill(1664525u, 1013904223u); }

void velk_random::reset_variant() { fill(69069u, 12345u); }

void velk_random::save_state() {
  memcpy(saved_q, q, sizeof(q));
  saved_index = index;
  saved_carry = carry;
}

// The state is reset before stirring and saved after, so equal arguments give the same sequence
// and rewind replays from here.
void velk_random::seed(int a) {
  reset();
  stir(a);
  save_state();
}

void velk_random::seed(int a, int b) {
  reset();
  stir(a);
  stir(b);
  save_state();
}

void velk_random::seed(int a, int b, int c) {
  reset();
  stir(a);
  stir(b);
  stir(c);
  save_state();
}

void velk_random::rewind() {
  memcpy(q, saved_q, sizeof(q));
  index = saved_index;
  carry = saved_carry;
}

void velk_random::stir(int value) {
  // A negative value wraps to its unsigned form; eight LCG values from it are XORed into the
  // words, then eight draws spread them through the carry.
  uint32_t x = static_cast<uint32_t>(value);
  for (int k = 0; k < 8; ++k) {
    x = x * 1664525u + 1013904223u;
    q[k] ^= x;
  }
  for (int k = 0; k < 8; ++k) next();
}

void velk_random::mix(uint32_t value) {
  q[0] ^= value;
  // Unlike stir, only the first word takes the value, and 17 draws, more than two laps of the
  // eight words, spread it.
  for (int k = 0; k < 17; ++k) next();
}

void velk_random::seed_from_entropy() {
  uint64_t clock = static_cast<uint64_t>(velk_gettimeofday_useconds());
  for (int k = 0; k < 8; ++k) {
    // Each clock byte, low to high, is stirred as a signed char from -128 to 127.
    stir(static_cast<signed char>(static_cast<unsigned char>(clock >> (8 * k))));
  }
  FILE* file = fopen("/dev/urandom", "rb");
  if (file == nullptr) return;
  unsigned char bytes[32];
  memset(bytes, 0, sizeof(bytes));
  size_t got = fread(bytes, sizeof(bytes), 1, file);
  (void)got;  // a short read stirs in the zeroed rest all the same
  for (unsigned char b : bytes) stir(static_cast<signed char>(b));
  fclose(file);
}

uint32_t velk_random::next() {
  // The product plus carry is computed in 64 bits: the low half replaces the word and is returned,
  // the high half becomes the carry.
  uint64_t t = static_cast<uint64_t>(q[index]) * mwc_multiplier + carry;
  uint32_t low = static_cast<uint32_t>(t);
  q[index] = low;
  carry = static_cast<uint32_t>(t >> 32);
  index = (index + 1) & 7;
  return low;
}

double velk_random::next_unit() {
  // The top 31 bits scaled by 2^-31 give [0, 1); the largest result is (2^31-1)/2^31.
  return static_cast<double>(next() >> 1) * (1.0 / 2147483648.0);
}

int velk_random::dice(int n) {
  uint32_t v = next() >> 16;
  // Small n scale the top 16 bits: for n = 6, v = 0 gives 1 and v = 65535 gives 393210/65536 + 1 =
  // 6.
  if (n <= 10000) {
    return static_cast<int>((static_cast<int64_t>(v) * n) / 65536) + 1;
  }
  // A second draw widens w to 32 bits, which is scaled by n in 64 bits to 1..n.
  uint32_t w = v ^ next();
  return static_cast<int>((static_cast<uint64_t>(w) * static_cast<uint64_t>(n)) >> 32) + 1;
}

int velk_random::range(int a, int b) {
  int lo = a < b ? a : b;
  int hi = a < b ? b : a;
  // Wrapping arithmetic: the span of extreme bounds is not meaningful, but never undefined.
  int span = static_cast<int>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u);
  // Argument order does not matter: range(7, 3) has span 5 and gives 3 + dice(5) - 1, from 3 to 7.
  return static_cast<int>(static_cast<uint32_t>(dice(span)) + static_cast<uint32_t>(lo) - 1u);
}

int velk_random::roll(int count, int n) {
  // Counts outside 1..500 give 0; roll(3, 6) sums three dice for 3 to 18.
  if (count < 1 || count > 500) return 0;
  uint32_t sum = 0;
  for (int k = 0; k < count; ++k) sum += static_cast<uint32_t>(dice(n));
  return static_cast<int>(sum);
}

void velk_random::append_base32(velk_fixed_string* text, int count) {
  for (int k = 0; k < count; ++k) {
    // The top 5 bits give 0..31, written '0'..'9' then 'a'..'v'; a draw is taken even when text is
    // null.
    uint32_t v = next() >> 27;
    char c = v <= 9 ? static_cast<char>('0' + v) : static_cast<char>('a' + v - 10);
    if (text != nullptr) text->add_char(c);
  }
}

// These wrappers share one generator, so a reset here makes later global draws repeat the fixed
// reset sequence.
void velk_random_reset_global() { velk_global_random.reset(); }
uint32_t velk_random_next() { return velk_global_random.next(); }
double velk_random_next_unit() { return velk_global_random.next_unit(); }
int velk_random_dice(int n) { return velk_global_random.dice(n); }
int velk_random_range(int a, int b) { return velk_global_random.range(a, b); }
int velk_random_roll(int count, int n) { return velk_global_random.roll(count, n); }

void append_random_base32(velk_fixed_string* text, int count) {
  velk_global_random.append_base32(text, count);
}

void append_random_alnum(velk_fixed_string* text, int count) {
  for (int k = 0; k < count; ++k) {
    char c = digit_or_letter(velk_global_random.dice(36));
    // The letters h, j and s never appear, and i, k and t come out twice as often as each other
    // character.
    if (c == 'h') c = 'i';
    else if (c == 'j') c = 'k';
    else if (c == 's') c = 't';
    if (text != nullptr) text->add_char(c);
  }
}

void append_random_hex(velk_fixed_string* text, int count) {
  for (int k = 0; k < count; ++k) {
    char c = digit_or_letter(velk_global_random.dice(16));
    if (text != nullptr) text->add_char(c);
  }
}

void append_random_base64(velk_fixed_string* text, int count) {
  for (int k = 0; k < count; ++k) {
    // dice(64) - 1 gives an index from 0 to 63.
    char c = base64_value_char(velk_global_random.dice(64) - 1);
    if (text != nullptr) text->add_char(c);
  }
}
