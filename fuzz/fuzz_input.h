// Helpers shared by the fuzz targets: a reader that hands out the input piece by piece
// (choice bytes, NUL-ended texts, block sizes) and the quiet debug log.
#ifndef FUZZ_INPUT_H
#define FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "velk_log.h"

// Sends the debug log to /dev/null once per process.
inline void fuzz_quiet_log() {
  static bool quiet = (velk_client_set_debug_logfile_name("/dev/null"), true);
  (void)quiet;
}

// Stops the run with a message naming the invariant that did not hold.
#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                        \
    }                                                                                 \
  } while (0)

class fuzz_input {
public:
  fuzz_input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - pos_; }
  const uint8_t* rest() const { return data_ + pos_; }

  // One byte, 0 once the input is used up.
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // A text up to the next NUL byte (or the end); the NUL is consumed.
  std::string text() {
    std::string out;
    while (pos_ < size_ && data_[pos_] != 0) out += static_cast<char>(data_[pos_++]);
    if (pos_ < size_) ++pos_;
    return out;
  }

  // Everything that is left, with NUL bytes cut away at the first one.
  std::string rest_text() {
    std::string out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return out.substr(0, out.find('\0'));
  }

  // Everything that is left, NUL bytes included.
  std::string rest_bytes() {
    std::string out(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
    pos_ = size_;
    return out;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Block sizes from 1 to max, drawn from a small generator seeded by the input, so that a
// stream is cut at places that vary with the input but repeat for the same input.
class fuzz_splitter {
public:
  fuzz_splitter(uint32_t seed, int max) : state_(seed * 2654435761u + 1u), max_(max < 1 ? 1 : max) {
    if (state_ == 0) state_ = 1;
  }
  int next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Mostly small blocks, now and then a big one.
    uint32_t pick = state_ % 8;
    int limit = pick == 0 ? max_ : pick < 4 ? 16 : 512;
    if (limit > max_) limit = max_;
    return 1 + static_cast<int>((state_ >> 8) % static_cast<uint32_t>(limit));
  }

private:
  uint32_t state_;
  int max_;
};

#endif
