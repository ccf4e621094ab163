// Socket data queue: buffer boundaries, the limit, the line and text readers, and a
// random model test against a plain deque.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "../core/core_test_support.h"
#include "velk_data_queue.h"

namespace {

const int cap = private_socket_queue_buffer::capacity;

// Every test gets a fresh queue, and the destructor clears it so that buffers a test leaves queued
// are taken out before the next test runs.
struct queue_fixture : ::testing::Test {
  velk_socket_data_queue q;
  ~queue_fixture() override { q.clear(); }
  // Reads in 1000-byte chunks until read_block returns 0 or less, so it yields all bytes still
  // queued, in order.
  std::string read_all() {
    std::string out;
    char buffer[1000];
    int n;
    while ((n = q.read_block(buffer, sizeof(buffer))) > 0) out.append(buffer, n);
    return out;
  }
};

TEST_F(queue_fixture, buffer_boundary_and_release_to_pool_head) {
  std::string data(cap, 'x');
  EXPECT_EQ(q.put_data(data.data(), cap), cap);
  EXPECT_EQ(q.buffer_count, 1);
  // A buffer filled to exactly cap bytes stays queued, but it is no longer kept as the place for
  // the next write.
  EXPECT_EQ(q.write_buffer, nullptr);
  private_socket_queue_buffer* first = q.head;
  // Reading the full buffer to its end releases it to the head of the pool.
  std::vector<char> out(cap);
  EXPECT_EQ(q.read_block(out.data(), cap), cap);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.buffer_count, 0);
  EXPECT_EQ(q.full, 0);
  // The released buffer is the first entry of socket_queue_free_list, which shows it was pushed at
  // the pool's head.
  EXPECT_EQ(socket_queue_free_list, first);
  // Byte 4073 opens a second buffer.
  EXPECT_EQ(q.put_data(data.data(), cap), cap);
  EXPECT_EQ(q.add_byte('y'), 1);
  EXPECT_EQ(q.buffer_count, 2);
  EXPECT_EQ(q.get_size(), cap + 1);
}

TEST_F(queue_fixture, limit_refuses_and_sets_full) {
  q.max_buffers = 1;
  std::string data(5000, 'a');
  // With max_buffers at 1, a 5000-byte put stores only cap bytes and returns that count, so the
  // caller sees the shortfall. The put also sets full, and a later add_byte is refused with 0.
  EXPECT_EQ(q.put_data(data.data(), 5000), cap);
  EXPECT_EQ(q.full, 1);
  EXPECT_EQ(q.add_byte('b'), 0);
  q.max_buffers = 2;
  q.clear();
  EXPECT_EQ(q.put_string(std::string(100, 'c').c_str()), 100);
  // After clear() with a limit of 2 buffers, the space left is 2 * cap - 100 bytes, counted across
  // both buffers.
  EXPECT_EQ(q.get_remaining_space(), 2 * cap - 100);
  q.max_buffers = -1;
  // A limit of -1 means no limit, and the remaining space is then reported as -1, not as a byte
  // count.
  EXPECT_EQ(q.get_remaining_space(), -1);
}

// A partly filled buffer read to its end stays at the head. is_empty() reports 1 while
// buffer_count stays 1, and new data goes into the same buffer.
TEST_F(queue_fixture, partly_filled_buffer_read_to_end_stays_and_takes_more) {
  q.put_string("hello");
  char buffer[16];
  EXPECT_EQ(q.read_block(buffer, 16), 5);
  EXPECT_EQ(q.is_empty(), 1);
  EXPECT_EQ(q.buffer_count, 1);
  private_socket_queue_buffer* same = q.head;
  q.put_string("more");
  EXPECT_EQ(q.head, same);
  // used is not reset by reading: it counts 5 consumed bytes plus 4 new ones, giving 9.
  EXPECT_EQ(same->used, 9);
  EXPECT_EQ(read_all(), "more");
  EXPECT_EQ(q.put_string(""), 0);
}

TEST_F(queue_fixture, empty_string_opens_no_buffer) {
  EXPECT_EQ(q.put_string(""), 0);
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.is_empty(), 1);
}

TEST_F(queue_fixture, get_line_keeps_carriage_return_and_consumes_line_feed) {
  q.put_string("abc\r\ndef");
  velk_fixed_string s;
  // The return value is the line length with the '\r' kept but the '\n' consumed and not counted.
  // For "abc\r\n" that is 4, and the unterminated "def" still comes back as 3.
  EXPECT_EQ(q.get_line(&s), 4);
  EXPECT_STREQ(s.text, "abc\r");
  EXPECT_EQ(q.get_line(&s), 3);
  EXPECT_STREQ(s.text, "def");
  EXPECT_EQ(q.get_size(), 0);
  q.put_string("\n");
  // A lone "\n" gives an empty line of length 0, but it is still removed from the queue.
  EXPECT_EQ(q.get_line(&s), 0);
  EXPECT_EQ(q.get_size(), 0);
}

TEST_F(queue_fixture, get_line_stops_at_a_full_string) {
  core_test::log_capture log;
  std::string text(7000, 'z');
  q.put_string(text.c_str());
  velk_fixed_string s;
  // The string holds at most 5999 characters. Of 7000 bytes, 5999 are taken and 1001 remain
  // queued, and a warning is logged.
  EXPECT_EQ(q.get_line(&s), 5999);
  EXPECT_EQ(q.get_size(), 1001);
  EXPECT_NE(log.capture().find("Warning in velk_socket_data_queue::get_line(), dest buffer full."),
            std::string::npos);
}

TEST_F(queue_fixture, copy_text_without_remove_cases) {
  core_test::log_capture log;
  velk_fixed_string s;
  s.append("kept");
  // On an empty queue the call returns 1 and leaves the string's old text in place.
  EXPECT_EQ(q.copy_text_without_remove(&s), 1);
  EXPECT_STREQ(s.text, "kept");
  q.put_string("abc");
  EXPECT_EQ(q.copy_text_without_remove(&s), 1);
  EXPECT_STREQ(s.text, "abc");
  EXPECT_EQ(q.get_size(), 3);
  q.add_byte(0);
  q.put_string("d");
  // A zero byte in the queued data makes the copy fail with 0, and s keeps its previous "abc".
  EXPECT_EQ(q.copy_text_without_remove(&s), 0);
  EXPECT_STREQ(s.text, "abc");
  EXPECT_NE(log.capture().find("bailing on data zero."), std::string::npos);
  q.clear();
  q.put_string(std::string(5999, 'q').c_str());
  // 5999 bytes, the count get_line accepts, is already too many for this copy.
  EXPECT_EQ(q.copy_text_without_remove(&s), 0);
  EXPECT_NE(log.capture().find("copy_text_without_remove(), dest buffer full."), std::string::npos);
}

TEST_F(queue_fixture, remaining_space_with_limit_zero_warns) {
  core_test::log_capture log;
  q.max_buffers = 0;
  EXPECT_EQ(q.get_remaining_space(), 0);
  // With a limit of 0, an empty queue reports 0 without a warning. Once data is queued, it reports
  // 0 and logs the negative-space warning.
  EXPECT_EQ(log.capture(), "");
  q.put_string("x");
  EXPECT_EQ(q.get_remaining_space(), 0);
  EXPECT_EQ(log.capture(),
            "Warning in velk_socket_data_queue::get_remaining_space(), negative available space?\n");
}

// Random operations with sizes around the buffer size, checked against a deque.
TEST_F(queue_fixture, random_operations_match_a_model) {
  // A fixed seed makes any failure repeat on every run. The sizes sit on and around the buffer
  // boundary, and the 4 * cap buffer covers the largest read of 2 * cap.
  std::mt19937 random(12345);
  std::deque<char> model;
  const int sizes[] = {0, 1, 2, 17, cap - 1, cap, cap + 1, 2 * cap, 3000};
  std::vector<char> buffer(4 * cap);
  for (int step = 0; step < 10000; ++step) {
    int op = random() % 4;
    int size = sizes[random() % 9];
    if (op == 0 || op == 1) {
      std::string data(size, '\0');
      // Data is only letters and an occasional '\n', with no zero byte, so put_string stores the
      // full size just as put_data does.
      for (auto& c : data) c = static_cast<char>('a' + random() % 26);
      if (random() % 7 == 0 && size > 0) data[random() % size] = '\n';
      int n = op == 0 ? q.put_data(data.data(), size) : q.put_string(data.c_str());
      ASSERT_EQ(n, size);
      model.insert(model.end(), data.begin(), data.end());
    } else if (op == 2) {
      int n = q.read_block(buffer.data(), size);
      ASSERT_EQ(n, std::min<int>(size, model.size()));
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(buffer[i], model.front());
        model.pop_front();
      }
    } else {
      velk_fixed_string s;
      int n = q.get_line(&s);
      std::string expected;
      size_t taken = 0;
      while (taken < model.size() && model[taken] != '\n' && expected.size() < 5999) expected += model[taken++];
      if (taken < model.size() && model[taken] == '\n' && expected.size() < 5999) ++taken;
      ASSERT_EQ(n, static_cast<int>(expected.size()));
      if (n > 0) {
        ASSERT_EQ(std::string(s.text), expected);
      }
      model.erase(model.begin(), model.begin() + taken);
    }
    ASSERT_EQ(q.get_size(), static_cast<int>(model.size()));
    int buffers = 0;
    // The structure checks run after every step. All buffers but the last are full, and the linked
    // count equals buffer_count.
    for (auto* b = q.head; b != nullptr; b = b->next) {
      ++buffers;
      if (b->next != nullptr) {
        ASSERT_EQ(b->used, cap);
      }
    }
    ASSERT_EQ(buffers, q.buffer_count);
  }
}

}  // namespace
