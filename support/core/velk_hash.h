// One-at-a-time hashes, a chained hash table of untyped pointers driven by callbacks,
// and the bulk allocator for objects of one size.
#ifndef VELK_HASH_H
#define VELK_HASH_H

#include <cstddef>
#include <cstdint>

// One-at-a-time hash of a NUL-terminated text, its length mixed in after the bytes.
uint32_t velk_string_hash(const char* text);
// velk_string_hash of each of n texts into hashes[0..n-1]; several texts are hashed side
// by side, which is faster than one after another. lengths, when given, holds the length
// of each text (as strlen gives it), which lets more texts go side by side.
void velk_string_hash_many(const char* const* texts, int n, uint32_t* hashes,
                           const int* lengths = nullptr);
// One-at-a-time hash of length bytes (length must not be negative).
uint32_t velk_data_hash(const unsigned char* data, int length);

struct velk_void_pointer_hash_table_node {
  void* thing;
  velk_void_pointer_hash_table_node* next;
  uint32_t hash;  // what hash_thing gave when the thing was added
};

// Chained hash table of things it does not own. find() hashes its key with hash_key;
// add() and remove() hash the thing with hash_thing: the two must agree.
class velk_void_pointer_hash_table {
public:
  typedef uint32_t (*hash_thing_function)(void* thing);
  typedef uint32_t (*hash_key_function)(const void* key);
  typedef int (*match_function)(void* thing, const void* key);

  hash_thing_function hash_thing;
  hash_key_function hash_key;
  match_function match;
  velk_void_pointer_hash_table_node** buckets;  // NULL when the first allocation failed
  int capacity;                                 // buckets, a power of two
  int mask;                                     // capacity - 1
  int count;                                    // things stored
  // Nodes are served from blocks that the table owns (each block starts with a link to
  // the block before it); nodes given back wait in free_nodes for the next add.
  void* node_blocks;
  velk_void_pointer_hash_table_node* free_nodes;
  int next_block_nodes;  // nodes in the next block: doubles from 64 up to 16384
  struct deferred_adds;
  deferred_adds* deferred;  // between begin_deferred_adds and end_deferred_adds, else NULL

  velk_void_pointer_hash_table(hash_thing_function hash_thing_callback,
                               hash_key_function hash_key_callback, match_function match_callback);
  ~velk_void_pointer_hash_table();
  velk_void_pointer_hash_table(const velk_void_pointer_hash_table&) = delete;
  velk_void_pointer_hash_table& operator=(const velk_void_pointer_hash_table&) = delete;

  // Adds thing at the head of its chain; the same pointer twice is refused.
  void add(void* thing);
  // add() for a caller that has already computed hash_thing(thing).
  void add_hashed(void* thing, uint32_t hash);
  // Deferred adds, for a loader that adds many new things to an empty table: between
  // begin_deferred_adds() and end_deferred_adds(), add_deferred() only queues its thing,
  // and the end links all of them at once, into the bucket array that the same adds one
  // by one would have grown, with every chain in the very order that they would have
  // left and with the same reports. An add that might find a long chain, or that memory
  // does not allow to queue, links the queue and is made at once, and so are the adds
  // after it: a long-chain report comes at its add. When the grown bucket array cannot
  // be had at the end, the queued adds are made one by one there, with their reports.
  // The things must be distinct and not yet in the table (the duplicate test is skipped);
  // nothing else may use the table in between. begin_deferred_adds() returns 0, and
  // add_deferred() adds at once, when the table is not empty.
  int begin_deferred_adds();
  void add_deferred(void* thing, uint32_t hash);
  void end_deferred_adds();
  bool deferring() const { return deferred != nullptr; }
  // Hints that the bucket of hash will be visited soon (a bulk loader calls it ahead).
  void prefetch(uint32_t hash) const {
    if (buckets != nullptr) __builtin_prefetch(&buckets[hash & static_cast<uint32_t>(mask)]);
  }
  // The same for the first node of the chain (its bucket should be fetched by now).
  void prefetch_chain(uint32_t hash) const {
    if (buckets != nullptr) {
      velk_void_pointer_hash_table_node* first = buckets[hash & static_cast<uint32_t>(mask)];
      if (first != nullptr) __builtin_prefetch(first);
    }
  }
  // The thing nearest the head of the key's chain that matches it, or NULL.
  void* find(const void* key);
  // 1 when that very pointer was found and unlinked, else 0.
  int remove(void* thing);
  void expand_hash_table();
  // Deletes every node; the bucket array stays.
  void clear();

private:
  velk_void_pointer_hash_table_node* new_node();
  void free_node_blocks();
  void insert(void* thing, uint32_t hash, velk_void_pointer_hash_table_node* node);
  bool queue_deferred(void* thing, uint32_t hash);
  void link_deferred();
};

// Array snapshot of a table's things, in bucket order.
struct velk_void_pointer_hash_table_contents {
  void** things;  // malloc block, NULL when empty
  int count;

  velk_void_pointer_hash_table_contents() : things(nullptr), count(0) {}
  ~velk_void_pointer_hash_table_contents() { release(); }
  velk_void_pointer_hash_table_contents(const velk_void_pointer_hash_table_contents&) = delete;
  velk_void_pointer_hash_table_contents& operator=(const velk_void_pointer_hash_table_contents&) =
      delete;

  // Fills the snapshot from table (an earlier snapshot is released first). Never stores
  // more than the table's count says; count is what was stored.
  void add(const velk_void_pointer_hash_table* table);
  void release();
};

// Allocates a batch of objects of object_size bytes (rounded up to a multiple of the
// pointer size) chained through their first word, and returns the first. Falls back to a
// single object, and ends the process with exit code 1 when even that fails.
void* velk_bulk_allocate(int object_size, const char* type_name, int batch_bytes);
// The bytes and batches obtained so far; either pointer may be NULL.
void velk_bulk_allocate_totals(int* bytes, int* batches);

extern int velk_bulk_allocated_bytes;
extern int velk_bulk_allocated_batches;

// Free list of objects of one size. Users take the head and continue from the word it
// holds, and give an object back by writing the head into its first word.
struct velk_bulk_pool {
  void* free_list;
  const char* type_name;
  int batch_bytes;
  int object_size;

  // Replaces the free list with a new batch.
  void refill();
};

// Bump memory for many small objects that die together: allocate() cuts pieces from 2 MiB
// blocks, release() frees every block at once. Pieces are never given back one by one.
struct velk_bulk_arena {
  void* blocks;  // the newest block; each block starts with a link to the one before
  char* next;    // free room of the newest block
  size_t room;   // bytes left there

  velk_bulk_arena() : blocks(nullptr), next(nullptr), room(0) {}
  ~velk_bulk_arena() { release(); }
  velk_bulk_arena(const velk_bulk_arena&) = delete;
  velk_bulk_arena& operator=(const velk_bulk_arena&) = delete;

  // bytes of memory aligned for any pointer or int, or NULL when memory runs out.
  void* allocate(size_t bytes);
  void release();
};

#endif
