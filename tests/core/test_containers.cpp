// Pointer list and pointer heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "velk_containers.h"

using namespace core_test;

namespace {

void* fake_pointer(int i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1) * 16); }

TEST(pointer_list, growth_keeps_order_and_leaves_inline_slots_at_65) {
  struct size_case {
    int size;
    bool inline_storage;
    int capacity;
  };
  const size_case cases[] = {{0, true, 64}, {1, true, 64}, {64, true, 64},
                             {65, false, 128}, {128, false, 128}, {129, false, 256}};
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.size);
    velk_pointer_list list;
    EXPECT_EQ(list.inline_slots[0], nullptr);
    for (int i = 0; i < c.size; ++i) list.append(fake_pointer(i));
    EXPECT_EQ(list.count, c.size);
    EXPECT_EQ(list.items == list.inline_slots, c.inline_storage);
    EXPECT_EQ(list.capacity, c.capacity);
    for (int i = 0; i < c.size; ++i) ASSERT_EQ(list.items[i], fake_pointer(i)) << i;
    list.release();
    EXPECT_EQ(list.items, list.inline_slots);
    EXPECT_EQ(list.count, 0);
  }
}

TEST(pointer_list, append_keeps_null_entries) {
  velk_pointer_list list;
  list.append(nullptr);
  list.append(fake_pointer(1));
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.items[0], nullptr);
  EXPECT_EQ(list.items[1], fake_pointer(1));
}

TEST(pointer_list, remove_at_shifts_down_and_ignores_bad_indexes) {
  struct remove_case {
    int index;
    std::vector<int> left;
  };
  const remove_case cases[] = {
      {-1, {0, 1, 2, 3, 4}}, {5, {0, 1, 2, 3, 4}}, {0, {1, 2, 3, 4}},
      {2, {0, 1, 3, 4}},     {4, {0, 1, 2, 3}},
  };
  for (const remove_case& c : cases) {
    SCOPED_TRACE(c.index);
    velk_pointer_list list;
    for (int i = 0; i < 5; ++i) list.append(fake_pointer(i));
    list.remove_at(c.index);
    ASSERT_EQ(list.count, static_cast<int>(c.left.size()));
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(list.items[i], fake_pointer(c.left[i]));
  }
  velk_pointer_list one;
  one.append(fake_pointer(0));
  one.remove_at(0);
  EXPECT_EQ(one.count, 0);
  // Removal from a grown list: the storage does not shrink.
  velk_pointer_list big;
  for (int i = 0; i < 100; ++i) big.append(fake_pointer(i));
  for (int i = 0; i < 99; ++i) big.remove_at(0);
  EXPECT_EQ(big.count, 1);
  EXPECT_EQ(big.capacity, 128);
  EXPECT_EQ(big.items[0], fake_pointer(99));
}

TEST(pointer_list, init_again_after_release_reuses_the_list) {
  velk_pointer_list list;
  for (int i = 0; i < 200; ++i) list.append(fake_pointer(i));
  list.release();
  list.init();
  list.append(fake_pointer(7));
  EXPECT_EQ(list.items, list.inline_slots);
  EXPECT_EQ(list.items[0], fake_pointer(7));
}

// ---------------------------------------------------------------------------

int compare_names_descending(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(b), static_cast<const char*>(a));
}

TEST(pointer_heap, pops_names_in_the_order_of_a_sort) {
  std::mt19937 generator(12345);
  for (int size : {1, 2, 3, 7, 253, 254, 255, 509, 510, 511, 2000}) {
    SCOPED_TRACE(size);
    // Short names over a small alphabet, so that many occur more than once.
    std::vector<std::string> names;
    for (int i = 0; i < size; ++i) {
      std::string name;
      int length = 1 + static_cast<int>(generator() % 3);
      for (int k = 0; k < length; ++k) name += static_cast<char>('a' + generator() % 4);
      names.push_back(name);
    }
    velk_pointer_heap heap;
    heap.init(compare_names_descending);
    for (const std::string& name : names) heap.push(const_cast<char*>(name.c_str()));
    ASSERT_EQ(heap.count, size);
    std::vector<std::string> popped;
    while (heap.count > 0) popped.push_back(static_cast<const char*>(heap.pop()));
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), std::greater<std::string>());
    EXPECT_EQ(popped, sorted);
    EXPECT_EQ(heap.pop(), nullptr);
    heap.release();
  }
}

TEST(pointer_heap, capacity_grows_to_twice_plus_two_when_the_count_reaches_it) {
  struct growth_case {
    int pushes;
    int capacity;
  };
  const growth_case cases[] = {{0, 254}, {253, 254}, {254, 510}, {509, 510}, {510, 1022}};
  for (const growth_case& c : cases) {
    SCOPED_TRACE(c.pushes);
    velk_pointer_heap heap;
    heap.init(compare_names_descending);
    for (int i = 0; i < c.pushes; ++i) heap.push(const_cast<char*>("same"));
    EXPECT_EQ(heap.capacity, c.capacity);
    EXPECT_LT(heap.count, heap.capacity);
  }
}

TEST(pointer_heap, null_push_and_empty_pop_change_nothing) {
  velk_pointer_heap heap;
  heap.init(compare_names_descending);
  EXPECT_EQ(heap.pop(), nullptr);
  EXPECT_EQ(heap.count, 0);
  heap.push(nullptr);
  EXPECT_EQ(heap.count, 0);
  heap.push(const_cast<char*>("b"));
  heap.push(nullptr);
  EXPECT_EQ(heap.count, 1);
  // reset empties the heap and keeps the storage.
  void** storage = heap.items;
  heap.reset(compare_names_descending);
  EXPECT_EQ(heap.count, 0);
  EXPECT_EQ(heap.items, storage);
  EXPECT_EQ(heap.pop(), nullptr);
}

// Records that compare on their key alone, so the test sees which of two equal ones
// comes out first.
struct keyed {
  int key;
  char id;
};

int compare_keys(const void* a, const void* b) {
  return static_cast<const keyed*>(a)->key - static_cast<const keyed*>(b)->key;
}

std::string pop_ids(velk_pointer_heap* heap) {
  std::string ids;
  while (heap->count > 0) ids += static_cast<const keyed*>(heap->pop())->id;
  return ids;
}

TEST(pointer_heap, ties_stop_at_an_equal_parent_and_prefer_the_left_child) {
  keyed x = {0, 'x'}, left = {5, 'L'}, right = {5, 'R'}, z = {9, 'z'};
  velk_pointer_heap heap;
  heap.init(compare_keys);
  // Slots: 1 x, 2 L, 3 R, 4 z. After x leaves, z sifts down past the left child L
  // (the children tie), so L comes out before R.
  heap.push(&x);
  heap.push(&left);
  heap.push(&right);
  heap.push(&z);
  EXPECT_EQ(pop_ids(&heap), "xLRz");

  // Pushed in the other order the tie keeps R in the left slot: R first.
  heap.reset(compare_keys);
  heap.push(&x);
  heap.push(&right);
  heap.push(&left);
  heap.push(&z);
  EXPECT_EQ(pop_ids(&heap), "xRLz");

  // An entry equal to its parent stays below it.
  keyed a = {5, 'a'}, b = {5, 'b'};
  heap.reset(compare_keys);
  heap.push(&a);
  heap.push(&b);
  EXPECT_EQ(heap.items[1], &a);
  EXPECT_EQ(pop_ids(&heap), "ab");

  // With three equal entries, the moved last entry does not pass an equal child.
  keyed c = {5, 'c'};
  heap.reset(compare_keys);
  heap.push(&a);
  heap.push(&b);
  heap.push(&c);
  EXPECT_EQ(pop_ids(&heap), "acb");
}

// ---------------------------------------------------------------------------
// Storage that cannot grow: the failure is reported and the container stays whole.

#if MEMORY_LIMITS_APPLY
TEST(pointer_containers, storage_that_cannot_grow_is_reported_and_the_entry_dropped) {
  // Where memory runs out depends on the limit; the shape of the outcome does not.
  command_result r = run_probe_with_little_memory("list_oom");
  EXPECT_EQ(r.exit_code, 0);
  int count = 0;
  ASSERT_EQ(sscanf(output_line(r, "probe: ").c_str(), "probe: appended=%d", &count), 1) << r.output;
  EXPECT_GE(count, 65536);
  std::string report = "Error in velk_pointer_list::append(), unable to allocate " +
                       std::to_string(2 * count) + " slots.\n";
  EXPECT_EQ(r.output, report + "probe: appended=" + std::to_string(count) + " capacity=" +
                          std::to_string(count) + " intact=1\n" + report +
                          "probe: count after one more=" + std::to_string(count) + "\n");

  r = run_probe_with_little_memory("heap_oom");
  EXPECT_EQ(r.exit_code, 0);
  int capacity = 0;
  ASSERT_EQ(sscanf(output_line(r, "probe: ").c_str(), "probe: pushed=%d capacity=%d", &count,
                   &capacity), 2) << r.output;
  EXPECT_GE(capacity, 65534);
  EXPECT_EQ(count, capacity - 1);  // the push that needed more room was dropped
  EXPECT_EQ(r.output, "Error in velk_pointer_heap::push(), unable to allocate " +
                          std::to_string(2 * capacity + 4) + " slots.\n" +
                          "probe: pushed=" + std::to_string(count) + " capacity=" +
                          std::to_string(capacity) + "\n" + "probe: popped=" +
                          std::to_string(count) + "\n");
}
#endif

}  // namespace
