// String hash, pointer hash table and bulk allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "velk_hash.h"

using namespace core_test;

namespace {

TEST(string_hash, golden_values) {
  EXPECT_EQ(velk_string_hash(""), 0x1AAD0981u);
  EXPECT_EQ(velk_string_hash("abc"), 0x4AF578A2u);
  // Bytes of 0x80 and above count as 128 to 255 (reference values from a Python
  // transcription of the one-at-a-time hash).
  EXPECT_EQ(velk_string_hash("caf\xc3\xa9 \xff\x80"), 0x072DB6EEu);
  EXPECT_EQ(velk_string_hash(std::string(300, 'x').c_str()), 0xFAB3D87Cu);  // length over 255
  const unsigned char abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(velk_data_hash(abc, 3), 0x98E230CCu);
  EXPECT_EQ(velk_data_hash(abc, 0), 0xC6B3FF46u);
  const unsigned char bytes[] = {0x00, 0xff, 0x80, 'a', 'b', 'c'};
  EXPECT_EQ(velk_data_hash(bytes, 6), 0xAEA07096u);
}

TEST(string_hash, many_side_by_side_equal_one_by_one) {
  std::vector<std::string> texts = {"", "abc", "caf\xc3\xa9 \xff\x80", std::string(300, 'x'), "a", "ab",
                                    "client_files/part_001/file_0000001.bin", "abd", "b"};
  std::vector<const char*> pointers;
  for (const std::string& t : texts) pointers.push_back(t.c_str());
  pointers.push_back(nullptr);  // hashes like the empty text
  for (int n = 0; n <= static_cast<int>(pointers.size()); ++n) {
    std::vector<uint32_t> hashes(pointers.size(), 0);
    velk_string_hash_many(pointers.data(), n, hashes.data());
    for (int i = 0; i < n; ++i) EXPECT_EQ(hashes[i], velk_string_hash(pointers[i])) << n << " " << i;
  }
  // With their lengths: texts of many lengths, from every offset of the list, so that the
  // bytes that eight of them share end at each place of a four-byte word.
  std::vector<std::string> more = texts;
  for (int length = 0; length < 40; ++length) more.push_back(std::string(static_cast<size_t>(length), static_cast<char>('a' + length % 26)) + "\xfe");
  std::vector<const char*> sized;
  std::vector<int> lengths;
  for (const std::string& t : more) {
    sized.push_back(t.c_str());
    lengths.push_back(static_cast<int>(t.size()));
  }
  for (size_t from = 0; from < sized.size(); ++from) {
    int n = static_cast<int>(sized.size() - from);
    std::vector<uint32_t> hashes(static_cast<size_t>(n), 0);
    velk_string_hash_many(sized.data() + from, n, hashes.data(), lengths.data() + from);
    for (int i = 0; i < n; ++i) EXPECT_EQ(hashes[static_cast<size_t>(i)], velk_string_hash(sized[from + static_cast<size_t>(i)])) << from << " " << i;
  }
  EXPECT_EQ(velk_string_hash(nullptr), 0x1AAD0981u);
}

// Things of the table tests: named records; the table hashes and matches by name.
struct record {
  std::string name;
  int id;
};

int match_calls = 0;

uint32_t hash_record(void* thing) { return velk_string_hash(static_cast<record*>(thing)->name.c_str()); }
uint32_t hash_name(const void* key) { return velk_string_hash(static_cast<const char*>(key)); }
int match_name(void* thing, const void* key) {
  ++match_calls;
  return static_cast<record*>(thing)->name == static_cast<const char*>(key);
}

std::vector<record> numbered_records(int n) {
  std::vector<record> records;
  for (int i = 0; i < n; ++i) records.push_back({"name" + std::to_string(i), i});
  return records;
}

TEST(hash_table, add_find_remove) {
  velk_void_pointer_hash_table table(hash_record, hash_name, match_name);
  EXPECT_EQ(table.capacity, 256);
  EXPECT_EQ(table.mask, 255);
  match_calls = 0;
  EXPECT_EQ(table.find("anything"), nullptr);
  EXPECT_EQ(match_calls, 0);

  std::vector<record> records = numbered_records(100);
  for (record& r : records) table.add(&r);
  EXPECT_EQ(table.count, 100);
  for (record& r : records) EXPECT_EQ(table.find(r.name.c_str()), &r);
  EXPECT_EQ(table.find("missing"), nullptr);

  record stranger = {"name5", 5};  // same name as a stored thing, another pointer
  EXPECT_EQ(table.remove(&stranger), 0);
  EXPECT_EQ(table.remove(&records[5]), 1);
  EXPECT_EQ(table.remove(&records[5]), 0);
  EXPECT_EQ(table.count, 99);
  EXPECT_EQ(table.find("name5"), nullptr);
  EXPECT_EQ(table.find("name6"), &records[6]);

  table.clear();
  EXPECT_EQ(table.count, 0);
  EXPECT_EQ(table.capacity, 256);
  EXPECT_EQ(table.find("name6"), nullptr);
  table.add(&records[6]);
  EXPECT_EQ(table.find("name6"), &records[6]);
}

TEST(hash_table, same_pointer_twice_is_refused_with_a_report) {
  log_capture log;
  velk_void_pointer_hash_table table(hash_record, hash_name, match_name);
  record r = {"one", 1};
  table.add(&r);
  table.add(&r);
  EXPECT_EQ(table.count, 1);
  EXPECT_EQ(log.capture(),
            "Error in velk_void_pointer_hash_table::add(), attempt to add duplicate thing.\n");
  EXPECT_EQ(table.remove(&r), 1);
  EXPECT_EQ(table.find("one"), nullptr);
}

TEST(hash_table, expands_on_the_130th_add_and_reverses_chains) {
  velk_void_pointer_hash_table table(hash_record, hash_name, match_name);
  record first = {"twin", 1}, second = {"twin", 2};
  table.add(&first);
  table.add(&second);
  EXPECT_EQ(table.count, 2);
  EXPECT_EQ(table.find("twin"), &second);  // the later one heads the chain

  std::vector<record> records = numbered_records(127);
  for (record& r : records) table.add(&r);
  EXPECT_EQ(table.count, 129);
  EXPECT_EQ(table.capacity, 256);
  record last = {"last", 0};
  table.add(&last);  // 129 stored, more than half of 256: doubles first
  EXPECT_EQ(table.capacity, 512);
  EXPECT_EQ(table.mask, 511);
  EXPECT_EQ(table.count, 130);
  // The move pushed the twins onto their new chain one by one: the order turned.
  EXPECT_EQ(table.find("twin"), &first);
  for (record& r : records) EXPECT_EQ(table.find(r.name.c_str()), &r);
  EXPECT_EQ(table.find("last"), &last);
  // Every node sits in the bucket of its hash.
  for (int b = 0; b < table.capacity; ++b)
    for (velk_void_pointer_hash_table_node* n = table.buckets[b]; n != nullptr; n = n->next)
      EXPECT_EQ(static_cast<int>(n->hash & 511u), b);

  std::vector<record> more = numbered_records(1000);
  for (record& r : more) r.name += "x";
  for (record& r : more) table.add(&r);
  EXPECT_EQ(table.capacity, 4096);  // 1025 stored when the 1131st thing came
  for (record& r : more) EXPECT_EQ(table.find(r.name.c_str()), &r);
}

uint32_t constant_hash(void*) { return 0x12345607u; }
uint32_t constant_hash_key(const void*) { return 0x12345607u; }

TEST(hash_table, long_chain_warning_from_the_52nd_add) {
  log_capture log;
  velk_void_pointer_hash_table table(constant_hash, constant_hash_key, match_name);
  std::vector<record> records = numbered_records(53);
  for (int i = 0; i < 51; ++i) table.add(&records[i]);
  EXPECT_EQ(log.capture(), "");
  table.add(&records[51]);
  EXPECT_EQ(log.capture(),
            "Error in velk_void_pointer_hash_table::add(), found 51 things in bucket 7.\n");
  table.add(&records[52]);
  EXPECT_EQ(log.capture(),
            "Error in velk_void_pointer_hash_table::add(), found 52 things in bucket 7.\n");
  EXPECT_EQ(table.count, 53);
  for (record& r : records) EXPECT_EQ(table.find(r.name.c_str()), &r);
}

// Every chain of the table, from its head, as ids.
std::vector<std::vector<int>> chains(const velk_void_pointer_hash_table& table) {
  std::vector<std::vector<int>> all(static_cast<size_t>(table.capacity));
  for (int b = 0; b < table.capacity; ++b)
    for (velk_void_pointer_hash_table_node* n = table.buckets[b]; n != nullptr; n = n->next)
      all[static_cast<size_t>(b)].push_back(static_cast<record*>(n->thing)->id);
  return all;
}

// Deferred adds leave the table exactly as the same adds one by one: size, every chain in
// its order (which decides which of two things of one name find returns), the reports.
TEST(hash_table, deferred_adds_build_the_chains_of_adds_one_by_one) {
  // Counts around the doublings (129, 257, 513 ... stored); names repeat, so chains
  // hold several things of one hash, added while different numbers of doublings followed.
  for (int n : {0, 1, 129, 130, 131, 258, 700, 1025, 5000, 20000}) {
    std::vector<record> records;
    for (int i = 0; i < n; ++i) records.push_back({"name" + std::to_string(i % (n / 3 + 1)), i});
    velk_void_pointer_hash_table one_by_one(hash_record, hash_name, match_name);
    for (record& r : records) one_by_one.add(&r);
    velk_void_pointer_hash_table deferred(hash_record, hash_name, match_name);
    ASSERT_EQ(deferred.begin_deferred_adds(), 1);
    for (record& r : records) deferred.add_deferred(&r, hash_record(&r));
    deferred.end_deferred_adds();
    EXPECT_FALSE(deferred.deferring());
    EXPECT_EQ(deferred.count, n);
    EXPECT_EQ(deferred.capacity, one_by_one.capacity) << n;
    EXPECT_EQ(deferred.mask, one_by_one.mask);
    EXPECT_TRUE(chains(deferred) == chains(one_by_one)) << n;
    // The table works on as usual.
    record extra = {"extra", -1};
    deferred.add(&extra);
    EXPECT_EQ(deferred.find("extra"), &extra);
    if (n > 0) {
      EXPECT_EQ(deferred.remove(&records[0]), 1);
      EXPECT_EQ(deferred.count, n);
    }
  }
}

TEST(hash_table, deferred_adds_report_a_long_chain_at_its_add) {
  std::vector<record> records = numbered_records(300);  // doubles at the 130th and 258th
  velk_void_pointer_hash_table one_by_one(constant_hash, constant_hash_key, match_name);
  std::string expected;
  {
    log_capture log;
    for (record& r : records) one_by_one.add(&r);
    expected = log.capture();
  }
  EXPECT_NE(expected.find("found 51 things in bucket 7."), std::string::npos);
  velk_void_pointer_hash_table deferred(constant_hash, constant_hash_key, match_name);
  log_capture log;
  ASSERT_EQ(deferred.begin_deferred_adds(), 1);
  for (int i = 0; i < 51; ++i) deferred.add_deferred(&records[i], 0x12345607u);
  EXPECT_EQ(log.capture(), "");
  deferred.add_deferred(&records[51], 0x12345607u);  // the long chain: reported at once
  EXPECT_EQ(log.capture(),
            "Error in velk_void_pointer_hash_table::add(), found 51 things in bucket 7.\n");
  for (size_t i = 52; i < records.size(); ++i) deferred.add_deferred(&records[i], 0x12345607u);
  deferred.end_deferred_adds();
  EXPECT_EQ("Error in velk_void_pointer_hash_table::add(), found 51 things in bucket 7.\n" +
                log.capture(),
            expected);
  EXPECT_EQ(deferred.capacity, one_by_one.capacity);
  EXPECT_TRUE(chains(deferred) == chains(one_by_one));
}

uint32_t sixteen_buckets_hash(void* thing) { return static_cast<uint32_t>(static_cast<record*>(thing)->id) % 16u; }

// Many things in neighbouring buckets but no long chain: nothing is reported, and the
// chains are those of adds one by one.
TEST(hash_table, deferred_adds_crowded_neighbours_without_a_long_chain) {
  std::vector<record> records = numbered_records(400);  // 25 in each of buckets 0 to 15
  velk_void_pointer_hash_table one_by_one(sixteen_buckets_hash, hash_name, match_name);
  velk_void_pointer_hash_table deferred(sixteen_buckets_hash, hash_name, match_name);
  log_capture log;
  for (record& r : records) one_by_one.add(&r);
  ASSERT_EQ(deferred.begin_deferred_adds(), 1);
  for (record& r : records) deferred.add_deferred(&r, sixteen_buckets_hash(&r));
  deferred.end_deferred_adds();
  EXPECT_EQ(log.capture(), "");
  EXPECT_EQ(deferred.count, 400);
  EXPECT_EQ(deferred.capacity, one_by_one.capacity);
  EXPECT_TRUE(chains(deferred) == chains(one_by_one));
}

// Hashes by id for the next test.
std::vector<uint32_t> chosen_hashes;
uint32_t chosen_hash(void* thing) { return chosen_hashes[static_cast<size_t>(static_cast<record*>(thing)->id)]; }

// After a doubling the crowding of a bucket group is only bounded; a group that seems to
// fill up is counted again, and the adds stay deferred when it is not crowded after all.
TEST(hash_table, deferred_adds_recount_a_group_after_a_doubling) {
  chosen_hashes.clear();
  for (uint32_t i = 0; i < 40; ++i) chosen_hashes.push_back(i % 2 ? 256 + i % 16 : i % 16);  // group 0 of 256
  for (uint32_t i = 0; i < 90; ++i) chosen_hashes.push_back(16 + i % 240);  // the 130th add doubles
  for (uint32_t i = 0; i < 30; ++i) chosen_hashes.push_back(i % 16);  // group 0 of 512 again
  std::vector<record> records = numbered_records(static_cast<int>(chosen_hashes.size()));
  velk_void_pointer_hash_table one_by_one(chosen_hash, hash_name, match_name);
  velk_void_pointer_hash_table deferred(chosen_hash, hash_name, match_name);
  log_capture log;
  for (record& r : records) one_by_one.add(&r);
  ASSERT_EQ(deferred.begin_deferred_adds(), 1);
  for (record& r : records) {
    deferred.add_deferred(&r, chosen_hash(&r));
    EXPECT_TRUE(deferred.deferring()) << r.id;
  }
  deferred.end_deferred_adds();
  EXPECT_EQ(log.capture(), "");
  EXPECT_EQ(deferred.capacity, 512);
  EXPECT_EQ(deferred.capacity, one_by_one.capacity);
  EXPECT_TRUE(chains(deferred) == chains(one_by_one));
}

TEST(hash_table, deferred_adds_only_into_an_empty_table) {
  velk_void_pointer_hash_table table(hash_record, hash_name, match_name);
  std::vector<record> records = numbered_records(3);
  table.add(&records[0]);
  EXPECT_EQ(table.begin_deferred_adds(), 0);
  table.add_deferred(&records[1], hash_record(&records[1]));  // added at once
  EXPECT_EQ(table.count, 2);
  EXPECT_EQ(table.find("name1"), &records[1]);
  table.end_deferred_adds();
  EXPECT_EQ(table.count, 2);
  // A table destroyed while deferring frees the queue (the sanitizer build checks).
  velk_void_pointer_hash_table abandoned(hash_record, hash_name, match_name);
  ASSERT_EQ(abandoned.begin_deferred_adds(), 1);
  abandoned.add_deferred(&records[2], hash_record(&records[2]));
}

TEST(hash_table, snapshot_holds_every_thing_once) {
  velk_void_pointer_hash_table table(hash_record, hash_name, match_name);
  velk_void_pointer_hash_table_contents contents;
  contents.add(&table);
  EXPECT_EQ(contents.things, nullptr);
  EXPECT_EQ(contents.count, 0);

  std::vector<record> records = numbered_records(300);
  for (record& r : records) table.add(&r);
  contents.add(&table);
  ASSERT_EQ(contents.count, 300);
  std::set<void*> seen(contents.things, contents.things + contents.count);
  EXPECT_EQ(seen.size(), 300u);
  for (record& r : records) EXPECT_EQ(seen.count(&r), 1u);
  // Bucket order: the hashes' bucket indexes never decrease.
  for (int i = 1; i < contents.count; ++i)
    EXPECT_LE(hash_record(contents.things[i - 1]) & table.mask,
              hash_record(contents.things[i]) & table.mask);
  contents.release();
  EXPECT_EQ(contents.things, nullptr);
  EXPECT_EQ(contents.count, 0);
}

TEST(hash_table, snapshot_never_writes_past_its_array) {
  log_capture log;
  velk_void_pointer_hash_table table(hash_record, hash_name, match_name);
  std::vector<record> records = numbered_records(300);
  for (record& r : records) table.add(&r);
  velk_void_pointer_hash_table_contents contents;

  table.count = 200;  // a count that claims fewer things than the buckets hold
  contents.add(&table);
  EXPECT_EQ(contents.count, 200);
  EXPECT_EQ(log.capture(),
            "Error in velk_void_pointer_hash_table_contents::add(), found 300 things but cached "
            "table count was 200.\n");
  std::set<void*> seen(contents.things, contents.things + contents.count);
  EXPECT_EQ(seen.size(), 200u);

  table.count = 310;  // and more than they hold
  contents.add(&table);
  EXPECT_EQ(contents.count, 300);
  EXPECT_EQ(log.capture(),
            "Error in velk_void_pointer_hash_table_contents::add(), found 300 things but cached "
            "table count was 310.\n");
  table.count = 300;
}

// ---------------------------------------------------------------------------

// The record that the record-file pool keeps: four ints, three strings and a link.
struct extra_desc_like {
  int values[4];
  char* texts[3];
  extra_desc_like* next;
};

TEST(bulk_allocator, batches_are_chained_objects_of_pointer_rounded_size) {
  struct bulk_case {
    int object_size, batch_bytes;
    int expected_count, expected_size;
  };
  const bulk_case cases[] = {
      {1, 64, 8, 8},
      {0, 64, 8, 8},
      {-5, 64, 8, 8},
      {9, 64, 4, 16},
      {static_cast<int>(sizeof(extra_desc_like)), 65536, 1365, 48},
      {100, 10, 1, 104},
  };
  velk_log_level = 3;
  log_capture log;
  for (const bulk_case& c : cases) {
    SCOPED_TRACE(c.object_size);
    int bytes_before = 0, batches_before = 0;
    velk_bulk_allocate_totals(&bytes_before, &batches_before);
    char* first = static_cast<char*>(velk_bulk_allocate(c.object_size, "thing", c.batch_bytes));
    ASSERT_NE(first, nullptr);
    int n = 0;
    for (char* object = first; object != nullptr; object = *reinterpret_cast<char**>(object)) {
      ASSERT_EQ(object, first + n * c.expected_size);
      ++n;
      ASSERT_LE(n, c.expected_count);
    }
    EXPECT_EQ(n, c.expected_count);
    int bytes = 0, batches = 0;
    velk_bulk_allocate_totals(&bytes, nullptr);
    velk_bulk_allocate_totals(nullptr, &batches);
    EXPECT_EQ(bytes - bytes_before, c.expected_count * c.expected_size);
    EXPECT_EQ(batches - batches_before, 1);
    char expected[200];
    snprintf(expected, sizeof(expected),
             "Allocating %6d objects of size %6d (%9d bytes), type 'thing'\n", c.expected_count,
             c.expected_size, c.expected_count * c.expected_size);
    EXPECT_EQ(log.capture(), expected);
    free(first);
  }
  velk_log_level = 1;
}

TEST(bulk_allocator, pool_refill_replaces_the_free_list) {
  velk_bulk_pool pool = {nullptr, "extra_desc", 65536, static_cast<int>(sizeof(extra_desc_like))};
  pool.refill();
  ASSERT_NE(pool.free_list, nullptr);
  // Take two objects, give one back.
  void* a = pool.free_list;
  pool.free_list = *static_cast<void**>(a);
  void* b = pool.free_list;
  pool.free_list = *static_cast<void**>(b);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 48);
  *static_cast<void**>(a) = pool.free_list;
  pool.free_list = a;
  int left = 0;
  for (void* p = pool.free_list; p != nullptr; p = *static_cast<void**>(p)) ++left;
  EXPECT_EQ(left, 1364);
  void* old_head = pool.free_list;
  pool.refill();
  EXPECT_NE(pool.free_list, old_head);
  // The pool never gives memory back; this test does, to keep leak checkers quiet.
  free(pool.free_list);
  free(a);
}

#if MEMORY_LIMITS_APPLY
TEST(bulk_allocator, falls_back_to_one_object_then_exits_with_code_1) {
  command_result r = run_probe_with_little_memory("bulk_batch");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            "velk_client_try_open_debug_logfile() - using STDOUT.\n"
            "Allocating 16777216 objects of size     64 (1073741824 bytes), type 'probe_object'\n"
            "Error in velk_bulk_allocate(), malloc failed for 16777216 objects of size     64 "
            "(1073741824 bytes), type 'probe_object'.  Trying single object.\n"
            "probe: link=NULL bytes=64 batches=1\n");

  r = run_probe_with_little_memory("bulk_exit");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "velk_client_try_open_debug_logfile() - using STDOUT.\n"
            "Allocating      1 objects of size 1073741824 (1073741824 bytes), type 'probe_object'\n"
            "Error in velk_bulk_allocate(), malloc failed for      1 objects of size 1073741824 "
            "(1073741824 bytes), type 'probe_object'.  Trying single object.\n"
            "Error in velk_bulk_allocate(), malloc failed for      1 objects of size 1073741824 "
            "(1073741824 bytes), type 'probe_object'.  Failing and exiting.\n");
}
#endif

TEST(bulk_arena, pieces_are_aligned_apart_and_freed_whole) {
  velk_bulk_arena arena;
  std::vector<char*> pieces;
  for (int i = 0; i < 20000; ++i) {
    char* piece = static_cast<char*>(arena.allocate(static_cast<size_t>(1 + i % 200)));
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
    memset(piece, i & 0xff, static_cast<size_t>(1 + i % 200));
    pieces.push_back(piece);
  }
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(static_cast<unsigned char>(pieces[i][i % 200]), static_cast<unsigned char>(i & 0xff)) << i;
  }
  size_t big = 5u << 20;  // more than a block: a block of its own
  char* large = static_cast<char*>(arena.allocate(big));
  ASSERT_NE(large, nullptr);
  memset(large, 1, big);
  char* after = static_cast<char*>(arena.allocate(16));
  ASSERT_NE(after, nullptr);
  arena.release();
  EXPECT_EQ(arena.blocks, nullptr);
  EXPECT_NE(arena.allocate(8), nullptr);  // usable again after a release
}

#if MEMORY_LIMITS_APPLY
TEST(hash_table, failed_expansion_keeps_the_old_table) {
  command_result r = run_probe_with_little_memory("table_oom");
  EXPECT_EQ(r.exit_code, 0);
  // Where memory runs out depends on the limit; the shape of the outcome does not.
  int capacity = 0, count = 0;
  ASSERT_EQ(sscanf(output_line(r, "probe: ").c_str(),
                   "probe: expansion failed at capacity=%d count=%d", &capacity, &count), 2)
      << r.output;
  EXPECT_GE(capacity, 65536);
  EXPECT_EQ(count, capacity / 2 + 2);  // the add that found the count above half went on
  std::string report = "Error in velk_void_pointer_hash_table::expand_hash_table(), unable to "
                       "allocate table of size " + std::to_string(2 * capacity) +
                       ".  Using old table.\n";
  EXPECT_EQ(r.output, report + "probe: expansion failed at capacity=" + std::to_string(capacity) +
                          " count=" + std::to_string(count) + "\n" + report +
                          "probe: count=" + std::to_string(count + 1) + " findable=1\n");
}
#endif

}  // namespace
