// Random generator (multiply-with-carry over eight 32-bit words) and random texts.
// Not cryptographic: never use it for secrets.
#ifndef VELK_RANDOM_H
#define VELK_RANDOM_H

#include <cstdint>

#include "velk.h"

class velk_random {
public:
  int index;              // word used by the next step, 0 to 7
  int saved_index;
  uint32_t saved_q[8];
  uint32_t q[8];
  uint32_t saved_carry;
  uint32_t carry;

  // reset, then seed_from_entropy.
  velk_random();

  void reset();
  void reset_variant();
  // reset, stir each value in order, then save the state for rewind.
  void seed(int a);
  void seed(int a, int b);
  void seed(int a, int b, int c);
  void rewind();
  void stir(int value);
  void mix(uint32_t value);
  // Stirs in the clock and 32 bytes of /dev/urandom; the state is not saved.
  void seed_from_entropy();

  uint32_t next();
  double next_unit();           // [0, 1)
  int dice(int n);              // 1 to n; 1 for n of 0
  int range(int a, int b);      // min(a,b) to max(a,b)
  int roll(int count, int n);   // sum of count dice; 0 unless count is 1 to 500
  void append_base32(velk_fixed_string* text, int count);

private:
  void fill(uint32_t multiplier, uint32_t increment);
  void save_state();
};

extern velk_random velk_global_random;

void velk_random_reset_global();
uint32_t velk_random_next();
double velk_random_next_unit();
int velk_random_dice(int n);
int velk_random_range(int a, int b);
int velk_random_roll(int count, int n);
// Random characters, each appended while the text has room; the generator advances for
// every character asked for.
void append_random_base32(velk_fixed_string* text, int count);  // 0-9, a-v
void append_random_alnum(velk_fixed_string* text, int count);   // 0-9, a-z without h, j, s
void append_random_hex(velk_fixed_string* text, int count);     // 0-9, a-f
void append_random_base64(velk_fixed_string* text, int count);  // the Base64 alphabet

#endif
