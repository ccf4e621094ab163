// Random generator and random texts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "velk_random.h"

namespace {

// A generator in its default state, without the entropy of its constructor.
velk_random reset_generator() {
  // reset throws away the entropy the constructor took, so the draws below are fixed numbers.
  velk_random r;
  r.reset();
  return r;
}

// States are equal when index, carry and the whole q array all match; memcmp with sizeof(a.q)
// compares every element of q.
bool same_state(const velk_random& a, const velk_random& b) {
  return a.index == b.index && a.carry == b.carry && memcmp(a.q, b.q, sizeof(a.q)) == 0;
}

// How many steps took 'before' to 'after' (-1 when not within 100).
int steps_between(velk_random before, const velk_random& after) {
  // before is a copy taken by value, so stepping it leaves the caller's generator as it was; a
  // result of 0 means the two states are already equal.
  for (int steps = 0; steps <= 100; ++steps) {
    if (same_state(before, after)) return steps;
    before.next();
  }
  return -1;
}

std::vector<uint32_t> draws(velk_random* r, int n) {
  std::vector<uint32_t> values;
  for (int i = 0; i < n; ++i) values.push_back(r->next());
  return values;
}

TEST(random, reset_state_and_first_steps) {
  velk_random r = reset_generator();
  // These are the reset state's values; after one next() the index moves from 0 to 1 and carry
  // changes, so each draw advances both.
  EXPECT_EQ(r.q[0], 123456789u);
  EXPECT_EQ(r.q[1], 920370032u);
  EXPECT_EQ(r.carry, 362436u);
  EXPECT_EQ(r.index, 0);
  EXPECT_EQ(r.next(), 3206204568u);
  EXPECT_EQ(r.carry, 23266698u);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.next(), 4161915722u);
  EXPECT_EQ(r.next(), 2486896948u);

  // reset_variant keeps q[0] and carry but derives q[1] from q[0] in unsigned arithmetic, which
  // wraps modulo 2^32.
  r.reset_variant();
  EXPECT_EQ(r.q[0], 123456789u);
  EXPECT_EQ(r.q[1], 123456789u * 69069u + 12345u);
  EXPECT_EQ(r.carry, 362436u);
}

TEST(random, seeded_sequences) {
  velk_random r = reset_generator();
  // seed takes one, two or three values and also accepts negative ones; each call starts a fresh
  // sequence.
  r.seed(5);
  EXPECT_EQ(draws(&r, 5),
            (std::vector<uint32_t>{318487255u, 1633240376u, 1404939477u, 2199382638u, 4083925582u}));
  r.seed(-1);
  EXPECT_EQ(draws(&r, 3), (std::vector<uint32_t>{3243849402u, 2997166993u, 4012613667u}));
  r.seed(1, 2, 3);
  EXPECT_EQ(draws(&r, 3), (std::vector<uint32_t>{962998189u, 3656411881u, 2225634190u}));
  r.seed(5);
  // Matches the first seed(5) draw divided by 2^32: 318487255 / 4294967296 ≈ 0.0741536.
  EXPECT_DOUBLE_EQ(r.next_unit(), 0.07415359234437346);

  std::vector<int> dice;
  r.seed(5);
  // Each value agrees with floor(u × 6) + 1 for the draws u of the seed(5) sequence: u ≈ 0.0742
  // gives 1, u ≈ 0.3803 gives 3, u ≈ 0.9509 gives 6.
  for (int i = 0; i < 10; ++i) dice.push_back(r.dice(6));
  EXPECT_EQ(dice, (std::vector<int>{1, 3, 2, 4, 6, 2, 2, 1, 3, 3}));
  dice.clear();
  r.seed(5);
  // Each dice(100000) uses two steps; 38027 agrees with floor(u × 100000) + 1 for the second draw,
  // u ≈ 0.380268.
  for (int i = 0; i < 3; ++i) dice.push_back(r.dice(100000));
  EXPECT_EQ(dice, (std::vector<int>{38027, 51209, 29852}));

  velk_fixed_string text;
  r.seed(5);
  r.append_base32(&text, 6);
  // Each character agrees with alphabet[floor(u × 32)]: u ≈ 0.0742 gives index 2, '2'; u ≈ 0.3803
  // gives 12, 'c'; u ≈ 0.3271 gives 10, 'a'.
  EXPECT_STREQ(text.text, "2cagu9");

  // Two values stir in one after the other.
  velk_random a = reset_generator(), b = reset_generator();
  // seed(7, 8) must leave the same state as a reset followed by stir(7) and then stir(8).
  a.seed(7, 8);
  b.reset();
  b.stir(7);
  b.stir(8);
  EXPECT_TRUE(same_state(a, b));
}

TEST(random, rewind_repeats_and_equal_seeds_agree) {
  velk_random a = reset_generator(), b = reset_generator();
  a.seed(5);
  std::vector<uint32_t> first = draws(&a, 10);
  // rewind returns to the state of the last seed, so the ten draws repeat exactly.
  a.rewind();
  EXPECT_EQ(draws(&a, 10), first);
  b.seed(5);
  EXPECT_EQ(draws(&b, 10), first);
  // Stirring moves on without saving: rewind still returns to the seed.
  a.stir(99);
  a.mix(1234);
  a.rewind();
  EXPECT_EQ(draws(&a, 10), first);
}

TEST(random, stir_and_mix_step_counts) {
  velk_random a = reset_generator();
  a.seed(3);
  velk_random b = a;
  // stir(0) is made on a copy, so a stays the reference state for the comparison.
  b.stir(0);
  // stir XORs in eight generated words, then makes eight steps: index comes round.
  EXPECT_EQ(b.index, a.index);
  velk_random c = a;
  c.mix(0);  // XOR with 0 changes nothing; 17 steps follow
  EXPECT_EQ(steps_between(a, c), 17);
}

// Each case must use a fixed whole number of next() calls: one for dice up to 10000, two above
// that, n for roll(n, s), and none for roll with 0 or 501 dice, which returns 0.
TEST(random, draws_consume_whole_steps) {
  velk_random r = reset_generator();
  r.seed(11);
  struct step_case {
    const char* what;
    int steps;
    void (*draw)(velk_random*);
  };
  const step_case cases[] = {
      {"dice(6)", 1, [](velk_random* g) { g->dice(6); }},
      {"dice(10000)", 1, [](velk_random* g) { g->dice(10000); }},
      {"dice(10001)", 2, [](velk_random* g) { g->dice(10001); }},
      {"dice(100000)", 2, [](velk_random* g) { g->dice(100000); }},
      {"range(10, 3)", 1, [](velk_random* g) { g->range(10, 3); }},
      {"roll(0, 6)", 0, [](velk_random* g) { EXPECT_EQ(g->roll(0, 6), 0); }},
      {"roll(501, 6)", 0, [](velk_random* g) { EXPECT_EQ(g->roll(501, 6), 0); }},
      {"roll(3, 6)", 3, [](velk_random* g) { g->roll(3, 6); }},
      {"next_unit", 1, [](velk_random* g) { g->next_unit(); }},
      {"base32 of 6 on a full text", 6,
       [](velk_random* g) {
         // The text is filled to 5999 characters, so nothing more fits; append_base32 still takes
         // its six steps and leaves the length at 5999.
         velk_fixed_string full;
         for (int i = 0; i < 5999; ++i) full.add_char('f');
         g->append_base32(&full, 6);
         EXPECT_EQ(full.length, 5999);
       }},
      {"base32 of 0", 0, [](velk_random* g) {
         velk_fixed_string t;
         g->append_base32(&t, 0);
         // A count of 0 or below appends nothing and takes no step.
         g->append_base32(&t, -3);
         EXPECT_EQ(t.length, 0);
       }},
  };
  // r is not reset between cases, so each case starts where the one before stopped; only the
  // difference from the copy before is measured.
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    velk_random before = r;
    c.draw(&r);
    EXPECT_EQ(steps_between(before, r), c.steps);
  }
}

TEST(random, ranges_of_draws) {
  velk_random r = reset_generator();
  r.seed(42);
  int seen_low = 0, seen_high = 0;
  // Many rounds so that both ends of range(10, 3) turn up; range takes its high end first and
  // includes both ends.
  for (int i = 0; i < 20000; ++i) {
    // dice(1) and dice(0) both always give 1.
    EXPECT_EQ(r.dice(1), 1);
    EXPECT_EQ(r.dice(0), 1);
    int d = r.dice(6);
    ASSERT_TRUE(d >= 1 && d <= 6) << d;
    int big = r.dice(100000);
    ASSERT_TRUE(big >= 1 && big <= 100000) << big;
    int huge = r.dice(2147483647);
    ASSERT_GE(huge, 1);
    int span = r.range(10, 3);
    ASSERT_TRUE(span >= 3 && span <= 10) << span;
    seen_low += span == 3;
    seen_high += span == 10;
    int negative = r.range(-5, -2);
    ASSERT_TRUE(negative >= -5 && negative <= -2) << negative;
    double unit = r.next_unit();
    ASSERT_TRUE(unit >= 0.0 && unit < 1.0) << unit;
  }
  EXPECT_GT(seen_low, 0);
  EXPECT_GT(seen_high, 0);
  // 500 dice of one side sum to exactly 500; 500 is within roll's limit, since 501 returns 0.
  EXPECT_EQ(r.roll(500, 1), 500);
  int sum = r.roll(10, 6);
  EXPECT_TRUE(sum >= 10 && sum <= 60) << sum;
}

// Characters drawn by one of the global text functions, 100000 of them.
std::string many_characters(void (*append)(velk_fixed_string*, int)) {
  // Twenty rounds of 5000 characters give 100000; the text is cleared each round so each batch of
  // 5000 fits in it.
  std::string all;
  velk_fixed_string text;
  for (int round = 0; round < 20; ++round) {
    // clear empties the text before each batch, so text.text holds only the newest 5000
    // characters.
    text.clear();
    append(&text, 5000);
    all += text.text;
  }
  return all;
}

TEST(random, global_texts_use_their_alphabets) {
  // The global generator is seeded so the drawn texts can be repeated.
  velk_global_random.seed(5);
  struct alphabet_case {
    const char* what;
    void (*append)(velk_fixed_string*, int);
    std::string alphabet;
  };
  const alphabet_case cases[] = {
      {"base32", append_random_base32, "0123456789abcdefghijklmnopqrstuv"},
      {"alnum", append_random_alnum, "0123456789abcdefgiklmnopqrtuvwxyz"},
      {"hex", append_random_hex, "0123456789abcdef"},
      {"base64", append_random_base64,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
  };
  for (const alphabet_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string drawn = many_characters(c.append);
    ASSERT_EQ(drawn.size(), 100000u);
    std::set<char> seen(drawn.begin(), drawn.end());
    // The set must equal the alphabet: every letter of it shows up in 100000 draws and nothing
    // else does; the alnum alphabet has no h, j or s.
    EXPECT_EQ(seen, std::set<char>(c.alphabet.begin(), c.alphabet.end()));
  }
  // alnum: i, k and t stand in for h, j and s as well, so they come twice as often.
  std::string drawn = many_characters(append_random_alnum);
  long counts[256] = {0};
  for (char ch : drawn) ++counts[static_cast<unsigned char>(ch)];
  // A threshold of 1.5 times the count of a plain letter leaves room for chance around the
  // expected factor of two.
  EXPECT_GT(counts['i'], counts['a'] * 3 / 2);
  EXPECT_GT(counts['t'], counts['u'] * 3 / 2);

  // The free functions draw from the global generator.
  velk_global_random.seed(5);
  velk_fixed_string text;
  append_random_base32(&text, 6);
  EXPECT_STREQ(text.text, "2cagu9");
  velk_global_random.seed(5);
  EXPECT_EQ(velk_random_next(), 318487255u);
  velk_global_random.seed(5);
  EXPECT_DOUBLE_EQ(velk_random_next_unit(), 0.07415359234437346);
  velk_global_random.seed(5);
  EXPECT_EQ(velk_random_dice(6), 1);
  EXPECT_EQ(velk_random_dice(6), 3);
  velk_global_random.seed(5);
  EXPECT_EQ(velk_random_range(6, 1), 1);
  EXPECT_EQ(velk_random_roll(2, 6), 3 + 2);
  velk_random_reset_global();
  EXPECT_EQ(velk_random_next(), 3206204568u);
}

TEST(random, construction_seeds_from_entropy) {
  // Two generators made one after the other start from different states.
  velk_random a, b;
  // Two generators built one after the other must not start in the same state.
  EXPECT_FALSE(same_state(a, b));
  EXPECT_NE(a.next(), b.next());
}

}  // namespace
