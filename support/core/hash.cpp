// String hash, pointer hash table and bulk allocator.
#include "velk_hash.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "velk.h"

namespace {

const uint32_t hash_seed = 0x5D3B915Du;
const int initial_buckets = 256;
const int long_chain = 50;
const int first_node_block = 64;
const int largest_node_block = 16384;

inline uint32_t one_at_a_time_step(uint32_t h, unsigned char b) {
  h += b;
  h += h << 10;
  h ^= h >> 6;
  return h;
}

inline uint32_t final_mix(uint32_t h) {
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

void report(int message_class, int category, const char* text) {
  hook_debug_print(text, message_class, category);
}

// Formats a report into a 1000-byte buffer first.
void reportf(int message_class, int category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void reportf(int message_class, int category, const char* format, ...) {
  char text[1000];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  hook_debug_print(text, message_class, category);
}

// Frees a chain of blocks, each of which starts with a link to the next one.
void free_linked_blocks(void** blocks) {
  while (*blocks != nullptr) {
    void* previous = *static_cast<void**>(*blocks);
    free(*blocks);
    *blocks = previous;
  }
}

// The heads are written here rather than left to calloc: a large calloc gives pages that
// read as zero until written, and a bucket is always read before its first write, which
// would then take two page faults instead of one.
velk_void_pointer_hash_table_node** allocate_buckets(long long n) {
  if (n <= 0 || n > 0x40000000LL) return nullptr;
  size_t bytes = static_cast<size_t>(n) * sizeof(velk_void_pointer_hash_table_node*);
  void* heads = malloc(bytes);
  if (heads != nullptr) memset(heads, 0, bytes);
  return static_cast<velk_void_pointer_hash_table_node**>(heads);
}

// The hash of a text once h holds the steps of its first hashed bytes: the rest of the
// text from p, its length, the final mix.
uint32_t finish_string_hash(uint32_t h, const unsigned char* start, const unsigned char* p) {
  for (; *p != 0; ++p) h = one_at_a_time_step(h, *p);
  uint32_t n = static_cast<uint32_t>(p - start);
  for (int shift = 0; shift < 32; shift += 8) {
    h = one_at_a_time_step(h, static_cast<unsigned char>(n >> shift));
  }
  return final_mix(h);
}

}  // namespace

uint32_t velk_string_hash(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
  return finish_string_hash(hash_seed, p, p);
}

#ifdef __SSE2__
namespace {

inline __m128i one_at_a_time_steps(__m128i h, __m128i b) {
  h = _mm_add_epi32(h, b);
  h = _mm_add_epi32(h, _mm_slli_epi32(h, 10));
  return _mm_xor_si128(h, _mm_srli_epi32(h, 6));
}

inline __m128i load_word(const unsigned char* at) {
  int word;
  memcpy(&word, at, sizeof(word));
  return _mm_cvtsi32_si128(word);
}

// The four bytes at each of a, b, c and d as the four lanes of a vector, loaded straight
// into vector registers (a vector read of words just stored would wait on the stores).
inline __m128i gather_words(const unsigned char* a, const unsigned char* b, const unsigned char* c,
                            const unsigned char* d) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_word(a), load_word(b)),
                            _mm_unpacklo_epi32(load_word(c), load_word(d)));
}

// Eight texts of known length side by side, in two vectors of four: the bytes that all of
// them have, four at a time from each; then each text on its own.
void hash_eight(const char* const* texts, const int* lengths, uint32_t* hashes) {
  const unsigned char* p[8];
  int common = lengths[0];
  for (int k = 0; k < 8; ++k) {
    p[k] = reinterpret_cast<const unsigned char*>(texts[k]);
    if (lengths[k] < common) common = lengths[k];
  }
  __m128i low = _mm_set1_epi32(static_cast<int>(hash_seed));
  __m128i high = low;
  const __m128i byte = _mm_set1_epi32(0xFF);
  int j = 0;
  for (; j + 4 <= common; j += 4) {
    // Little-endian words: their lowest byte comes first in the text.
    __m128i words_low = gather_words(p[0] + j, p[1] + j, p[2] + j, p[3] + j);
    __m128i words_high = gather_words(p[4] + j, p[5] + j, p[6] + j, p[7] + j);
    low = one_at_a_time_steps(low, _mm_and_si128(words_low, byte));
    high = one_at_a_time_steps(high, _mm_and_si128(words_high, byte));
    low = one_at_a_time_steps(low, _mm_and_si128(_mm_srli_epi32(words_low, 8), byte));
    high = one_at_a_time_steps(high, _mm_and_si128(_mm_srli_epi32(words_high, 8), byte));
    low = one_at_a_time_steps(low, _mm_and_si128(_mm_srli_epi32(words_low, 16), byte));
    high = one_at_a_time_steps(high, _mm_and_si128(_mm_srli_epi32(words_high, 16), byte));
    low = one_at_a_time_steps(low, _mm_srli_epi32(words_low, 24));
    high = one_at_a_time_steps(high, _mm_srli_epi32(words_high, 24));
  }
  uint32_t h[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), high);
  for (int k = 0; k < 8; ++k) hashes[k] = finish_string_hash(h[k], p[k], p[k] + j);
}

}  // namespace
#endif

void velk_string_hash_many(const char* const* texts, int n, uint32_t* hashes, const int* lengths) {
  const int lanes = 4;
  int i = 0;
#ifdef __SSE2__
  if (lengths != nullptr) {
    for (; i + 8 <= n; i += 8) {
      bool all_texts = true;
      for (int k = 0; k < 8; ++k) all_texts = all_texts && texts[i + k] != nullptr;
      if (!all_texts) break;  // the rest goes as without lengths
      hash_eight(texts + i, lengths + i, hashes + i);
    }
  }
#endif
  for (; i + lanes <= n; i += lanes) {
    const unsigned char* start[lanes];
    const unsigned char* p[lanes];
    uint32_t h[lanes];
    for (int k = 0; k < lanes; ++k) {
      const char* text = texts[i + k] != nullptr ? texts[i + k] : "";
      start[k] = p[k] = reinterpret_cast<const unsigned char*>(text);
      h[k] = hash_seed;
    }
    // Four independent chains of steps while every text still has bytes.
    while (*p[0] != 0 && *p[1] != 0 && *p[2] != 0 && *p[3] != 0) {
      h[0] = one_at_a_time_step(h[0], *p[0]++);
      h[1] = one_at_a_time_step(h[1], *p[1]++);
      h[2] = one_at_a_time_step(h[2], *p[2]++);
      h[3] = one_at_a_time_step(h[3], *p[3]++);
    }
    for (int k = 0; k < lanes; ++k) hashes[i + k] = finish_string_hash(h[k], start[k], p[k]);
  }
  for (; i < n; ++i) hashes[i] = velk_string_hash(texts[i]);
}

uint32_t velk_data_hash(const unsigned char* data, int length) {
  uint32_t h = static_cast<uint32_t>(length) + hash_seed;
  if (data != nullptr) {
    for (int i = 0; i < length; ++i) h = one_at_a_time_step(h, data[i]);
  }
  return final_mix(h);
}

// ---------------------------------------------------------------------------

// The queue of deferred adds (see link_deferred).
struct velk_void_pointer_hash_table::deferred_adds {
  char* block;             // a node block: the first node's room holds the block link
  int count;               // nodes queued behind it, in the order of their adds
  int room;                // nodes the block can hold
  int capacity;            // the bucket count that the queued adds would have grown to
  // Nodes per group of 16 neighbouring buckets, or after a doubling a bound for it (the
  // count of the group it came from): while no group holds more than 50, no chain can be
  // long. Never above 51: a group above 50 is counted again, and the queue ends when it
  // stays there.
  unsigned char* lengths;
  bool lengths_exact;
  int doublings;           // how often the table would have doubled
  int doubled_before[32];  // the queue index whose add doubled it, for each doubling
};

velk_void_pointer_hash_table::velk_void_pointer_hash_table(hash_thing_function hash_thing_callback,
                                                           hash_key_function hash_key_callback,
                                                           match_function match_callback)
    : hash_thing(hash_thing_callback),
      hash_key(hash_key_callback),
      match(match_callback),
      buckets(nullptr),
      capacity(initial_buckets),
      mask(initial_buckets - 1),
      count(0),
      node_blocks(nullptr),
      free_nodes(nullptr),
      next_block_nodes(first_node_block),
      deferred(nullptr) {
  buckets = allocate_buckets(initial_buckets);
  if (buckets == nullptr) {
    report(VELK_MSG_RESOURCE, VELK_CAT_UTILITIES,
           "Error in velk_void_pointer_hash_table(), initial table alloc failed.");
  }
}

velk_void_pointer_hash_table::~velk_void_pointer_hash_table() {
  hash_thing = nullptr;
  hash_key = nullptr;
  match = nullptr;
  if (deferred != nullptr) {  // queued nodes were never linked
    free(deferred->block);
    free(deferred->lengths);
    free(deferred);
    deferred = nullptr;
  }
  free_node_blocks();
  free(buckets);
  buckets = nullptr;
}

// Frees every node block at once; no chain is walked.
void velk_void_pointer_hash_table::free_node_blocks() {
  free_linked_blocks(&node_blocks);
  free_nodes = nullptr;
  next_block_nodes = first_node_block;
}

// A node from the free list, refilled with a new block when it is empty (a single node's
// block when a larger one cannot be had); NULL when no memory is left.
velk_void_pointer_hash_table_node* velk_void_pointer_hash_table::new_node() {
  if (free_nodes == nullptr) {
    // The link to the previous block takes the first node's room, keeping nodes aligned.
    const size_t node_size = sizeof(velk_void_pointer_hash_table_node);
    int n = next_block_nodes;
    char* block = static_cast<char*>(malloc(node_size * static_cast<size_t>(n + 1)));
    if (block == nullptr) {
      n = 1;
      block = static_cast<char*>(malloc(node_size * 2));
      if (block == nullptr) return nullptr;
    } else if (next_block_nodes < largest_node_block) {
      next_block_nodes *= 2;
    }
    *reinterpret_cast<void**>(block) = node_blocks;
    node_blocks = block;
    velk_void_pointer_hash_table_node* nodes =
        reinterpret_cast<velk_void_pointer_hash_table_node*>(block + node_size);
    for (int i = 0; i < n; ++i) nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
    free_nodes = nodes;
  }
  velk_void_pointer_hash_table_node* node = free_nodes;
  free_nodes = node->next;
  return node;
}

void velk_void_pointer_hash_table::add(void* thing) { add_hashed(thing, hash_thing(thing)); }

void velk_void_pointer_hash_table::add_hashed(void* thing, uint32_t h) { insert(thing, h, nullptr); }

// The steps of add with the node to link given, or NULL for a new one.
void velk_void_pointer_hash_table::insert(void* thing, uint32_t h,
                                          velk_void_pointer_hash_table_node* node) {
  if (buckets == nullptr) {
    report(VELK_MSG_RESOURCE, VELK_CAT_UTILITIES,
           "Error in velk_void_pointer_hash_table::add(), no table.");
    return;
  }
  if (count > capacity / 2) expand_hash_table();
  int bucket = static_cast<int>(h & static_cast<uint32_t>(mask));
  int length = 0;
  for (velk_void_pointer_hash_table_node* in_chain = buckets[bucket]; in_chain != nullptr;
       in_chain = in_chain->next) {
    if (in_chain->thing == thing) {
      report(VELK_MSG_MISUSE, VELK_CAT_UTILITIES,
             "Error in velk_void_pointer_hash_table::add(), attempt to add duplicate thing.");
      if (node != nullptr) {  // a given node goes to the free list
        node->next = free_nodes;
        free_nodes = node;
      }
      return;
    }
    ++length;
  }
  if (length > long_chain) {
    reportf(VELK_MSG_HASH_CHAIN, VELK_CAT_UTILITIES,
             "Error in velk_void_pointer_hash_table::add(), found %d things in bucket %d.", length,
             bucket);
  }
  if (node == nullptr) node = new_node();
  if (node == nullptr) {
    report(VELK_MSG_RESOURCE, VELK_CAT_UTILITIES,
           "Error in velk_void_pointer_hash_table::add(), unable to allocate node.");
    return;
  }
  node->thing = thing;
  node->hash = h;
  node->next = buckets[bucket];
  buckets[bucket] = node;
  ++count;
}

void* velk_void_pointer_hash_table::find(const void* key) {
  if (buckets == nullptr) return nullptr;
  uint32_t h = hash_key(key);
  // A thing of another full hash cannot match the key: skip it without calling back.
  for (velk_void_pointer_hash_table_node* node = buckets[h & static_cast<uint32_t>(mask)];
       node != nullptr; node = node->next) {
    if (node->hash == h && match(node->thing, key)) return node->thing;
  }
  return nullptr;
}

int velk_void_pointer_hash_table::remove(void* thing) {
  if (buckets == nullptr) return 0;
  uint32_t h = hash_thing(thing);
  velk_void_pointer_hash_table_node** link = &buckets[h & static_cast<uint32_t>(mask)];
  for (; *link != nullptr; link = &(*link)->next) {
    velk_void_pointer_hash_table_node* node = *link;
    if (node->thing == thing) {
      *link = node->next;
      node->next = free_nodes;
      free_nodes = node;
      --count;
      return 1;
    }
  }
  return 0;
}

void velk_void_pointer_hash_table::expand_hash_table() {
  long long new_capacity = 2LL * capacity;
  velk_void_pointer_hash_table_node** new_buckets = allocate_buckets(new_capacity);
  if (new_buckets == nullptr) {
    reportf(VELK_MSG_ERROR, VELK_CAT_UTILITIES,
             "Error in velk_void_pointer_hash_table::expand_hash_table(), unable to allocate "
             "table of size %lld.  Using old table.",
             new_capacity);
    return;
  }
  uint32_t new_mask = static_cast<uint32_t>(new_capacity - 1);
  // Nodes move head first onto the new heads, so nodes that stay together reverse. The
  // chain heads a little ahead are fetched early: the walk would otherwise wait on
  // memory at nearly every node.
  const int ahead = 48;
  for (int b = 0; b < capacity; ++b) {
    if (b + ahead < capacity && buckets[b + ahead] != nullptr) __builtin_prefetch(buckets[b + ahead]);
    velk_void_pointer_hash_table_node* node = buckets[b];
    while (node != nullptr) {
      velk_void_pointer_hash_table_node* next = node->next;
      velk_void_pointer_hash_table_node** head = &new_buckets[node->hash & new_mask];
      node->next = *head;
      *head = node;
      node = next;
    }
  }
  free(buckets);
  buckets = new_buckets;
  capacity = static_cast<int>(new_capacity);
  mask = static_cast<int>(new_mask);
}

// ---------------------------------------------------------------------------
// Deferred adds
//
// The adds one by one would push each thing onto the head of its chain, and each doubling
// would move every chain onto its new buckets head first, turning the order of the nodes
// that stay together. Within one final bucket, a node added while d more doublings were
// still to come has therefore been turned d times, so the final chain holds, from its
// head: the nodes of d = 0, 2, 4, ... (each run latest first), then those of
// d = ..., 5, 3, 1 (each run earliest first). Pushing the nodes onto the heads of the final
// buckets in the reverse of that order builds the same chains without any move.


namespace {

velk_void_pointer_hash_table_node* queued_nodes(char* block) {
  return reinterpret_cast<velk_void_pointer_hash_table_node*>(
      block + sizeof(velk_void_pointer_hash_table_node));
}

// Buckets are counted in groups of 16: a small array, which stays in the cache, and still
// far from 50 nodes per group with any usable hash.
const int bucket_group_shift = 4;

uint32_t bucket_group(uint32_t hash, uint32_t mask) { return (hash & mask) >> bucket_group_shift; }

size_t bucket_groups(long long capacity) { return static_cast<size_t>((capacity >> bucket_group_shift) + 1); }

// Bounds for the groups of twice the buckets from those of capacity buckets: the nodes of
// a group are shared between two groups of the doubled table. NULL when memory ran out.
unsigned char* inherit_chain_lengths(const unsigned char* lengths, long long capacity) {
  size_t groups = bucket_groups(2 * capacity);
  unsigned char* doubled = static_cast<unsigned char*>(malloc(groups));
  if (doubled == nullptr) return nullptr;
  uint32_t mask = static_cast<uint32_t>(capacity - 1);
  for (size_t g = 0; g < groups; ++g)
    doubled[g] = lengths[bucket_group(static_cast<uint32_t>(g << bucket_group_shift), mask)];
  return doubled;
}

// The queued nodes per bucket group among capacity buckets, or NULL when memory ran out.
unsigned char* count_chain_lengths(const velk_void_pointer_hash_table_node* nodes, int n,
                                   long long capacity) {
  size_t groups = bucket_groups(capacity);
  unsigned char* lengths = static_cast<unsigned char*>(malloc(groups));
  if (lengths == nullptr) return nullptr;
  memset(lengths, 0, groups);
  uint32_t mask = static_cast<uint32_t>(capacity - 1);
  for (int i = 0; i < n; ++i) ++lengths[bucket_group(nodes[i].hash, mask)];
  return lengths;
}

}  // namespace

int velk_void_pointer_hash_table::begin_deferred_adds() {
  if (buckets == nullptr || count != 0 || deferred != nullptr) return 0;
  deferred_adds* d = static_cast<deferred_adds*>(malloc(sizeof(deferred_adds)));
  if (d == nullptr) return 0;
  d->lengths = count_chain_lengths(nullptr, 0, capacity);
  if (d->lengths == nullptr) {
    free(d);
    return 0;
  }
  d->block = nullptr;
  d->count = 0;
  d->room = 0;
  d->capacity = capacity;
  d->doublings = 0;
  d->lengths_exact = true;
  deferred = d;
  return 1;
}

void velk_void_pointer_hash_table::add_deferred(void* thing, uint32_t h) {
  if (deferred != nullptr && queue_deferred(thing, h)) return;
  if (deferred != nullptr) link_deferred();
  add_hashed(thing, h);
}

// Queues an add; false when it must be made one by one: when it might find a long chain
// (so that it reports if it does), when the table would grow beyond the largest array, or
// when memory runs out.
bool velk_void_pointer_hash_table::queue_deferred(void* thing, uint32_t h) {
  deferred_adds* d = deferred;
  if (d->count > d->capacity / 2) {  // the doubling that add would do first
    long long doubled = 2LL * d->capacity;
    if (doubled > 0x40000000LL || d->doublings == 32) return false;
    unsigned char* lengths = inherit_chain_lengths(d->lengths, d->capacity);
    if (lengths == nullptr) return false;
    free(d->lengths);
    d->lengths = lengths;
    d->lengths_exact = false;
    d->capacity = static_cast<int>(doubled);
    d->doubled_before[d->doublings++] = d->count;
  }
  uint32_t mask = static_cast<uint32_t>(d->capacity - 1);
  uint32_t group = bucket_group(h, mask);
  if (d->lengths[group] > long_chain) {
    if (d->lengths_exact) return false;
    unsigned char* lengths = count_chain_lengths(queued_nodes(d->block), d->count, d->capacity);
    if (lengths == nullptr) return false;
    free(d->lengths);
    d->lengths = lengths;
    d->lengths_exact = true;
    if (d->lengths[group] > long_chain) return false;
  }
  if (d->count == d->room) {
    int room = d->room == 0 ? 1024 : 2 * d->room;
    if (room <= 0 || room >= 0x40000000) return false;
    char* block = static_cast<char*>(
        realloc(d->block, sizeof(velk_void_pointer_hash_table_node) * (static_cast<size_t>(room) + 1)));
    if (block == nullptr) return false;
    d->block = block;
    d->room = room;
  }
  velk_void_pointer_hash_table_node* node = queued_nodes(d->block) + d->count;
  node->thing = thing;
  node->hash = h;
  node->next = nullptr;
  ++d->lengths[group];
  ++d->count;
  return true;
}

void velk_void_pointer_hash_table::end_deferred_adds() {
  if (deferred != nullptr) link_deferred();
}

void velk_void_pointer_hash_table::link_deferred() {
  deferred_adds d = *deferred;
  free(deferred->lengths);
  free(deferred);
  deferred = nullptr;
  const size_t node_size = sizeof(velk_void_pointer_hash_table_node);
  int n = d.count;
  if (n == 0) {
    free(d.block);
    return;
  }
  char* block = d.block;
  if (n < d.room) {  // no node is linked yet, so the block may still move
    char* smaller = static_cast<char*>(realloc(block, node_size * (static_cast<size_t>(n) + 1)));
    if (smaller != nullptr) block = smaller;
  }
  *reinterpret_cast<void**>(block) = node_blocks;
  node_blocks = block;
  velk_void_pointer_hash_table_node* nodes = queued_nodes(block);

  if (d.capacity != capacity) {
    velk_void_pointer_hash_table_node** grown = allocate_buckets(d.capacity);
    if (grown == nullptr) {
      // The adds one by one, with their own doublings and reports.
      for (int i = 0; i < n; ++i) insert(nodes[i].thing, nodes[i].hash, &nodes[i]);
      return;
    }
    free(buckets);
    buckets = grown;
    capacity = d.capacity;
    mask = d.capacity - 1;
  }

  // Run r holds the queue indices [start(r), start(r + 1)); d.doublings - r doublings
  // followed its adds.
  const int runs = d.doublings + 1;
  auto start = [&](int r) { return r == 0 ? 0 : r == runs ? n : d.doubled_before[r - 1]; };
  const uint32_t bucket_mask = static_cast<uint32_t>(mask);
  auto push = [&](int from, int to, int step) {
    const int ahead = 16;
    for (int i = from; i != to; i += step) {
      int later = i + ahead * step;
      if ((step > 0 && later < to) || (step < 0 && later > to))
        __builtin_prefetch(&buckets[nodes[later].hash & bucket_mask], 1);
      velk_void_pointer_hash_table_node** head = &buckets[nodes[i].hash & bucket_mask];
      nodes[i].next = *head;
      *head = &nodes[i];
    }
  };
  // Turned an odd number of times: fewest turns first, each run latest first; then the
  // others, most turns first, each run earliest first.
  for (int turns = 1; turns < runs; turns += 2) {
    int r = d.doublings - turns;
    push(start(r + 1) - 1, start(r) - 1, -1);
  }
  for (int turns = d.doublings - d.doublings % 2; turns >= 0; turns -= 2) {
    int r = d.doublings - turns;
    push(start(r), start(r + 1), 1);
  }
  count = n;
}

void velk_void_pointer_hash_table::clear() {
  if (buckets == nullptr) return;
  memset(buckets, 0, static_cast<size_t>(capacity) * sizeof(*buckets));
  free_node_blocks();
  count = 0;
}

// ---------------------------------------------------------------------------

void velk_void_pointer_hash_table_contents::add(const velk_void_pointer_hash_table* table) {
  release();
  if (table == nullptr) return;
  int room = table->count > 0 ? table->count : 0;
  if (room > 0) {
    things = static_cast<void**>(malloc(static_cast<size_t>(room) * sizeof(void*)));
    if (things == nullptr) {
      reportf(VELK_MSG_RESOURCE, VELK_CAT_UTILITIES,
               "Error in velk_void_pointer_hash_table_contents::add(), unable to allocate %d "
               "things.",
               room);
      return;
    }
  }
  // Counts every thing in the buckets but stores no more than there is room for.
  int found = 0;
  if (table->buckets != nullptr) {
    for (int b = 0; b < table->capacity; ++b) {
      for (velk_void_pointer_hash_table_node* node = table->buckets[b]; node != nullptr;
           node = node->next) {
        if (found < room) things[found] = node->thing;
        ++found;
      }
    }
  }
  count = found < room ? found : room;
  if (count == 0) release();
  if (found != table->count) {
    reportf(VELK_MSG_MISUSE, VELK_CAT_UTILITIES,
             "Error in velk_void_pointer_hash_table_contents::add(), found %d things but cached "
             "table count was %d.",
             found, table->count);
  }
}

void velk_void_pointer_hash_table_contents::release() {
  free(things);
  things = nullptr;
  count = 0;
}

// ---------------------------------------------------------------------------

int velk_bulk_allocated_bytes = 0;
int velk_bulk_allocated_batches = 0;

void* velk_bulk_allocate(int object_size, const char* type_name, int batch_bytes) {
  const char* name = type_name != nullptr ? type_name : "(null)";
  // Every free object holds a pointer to the next in its first word.
  const long long word = static_cast<long long>(sizeof(void*));
  long long words = (static_cast<long long>(object_size) + word - 1) / word;
  if (words <= 0) words = 1;
  long long size = words * word;
  long long n = batch_bytes / size;
  if (n <= 0) n = 1;
  long long total = n * size;
  reportf(VELK_MSG_PROGRESS, VELK_CAT_ALLOCATOR,
          "Allocating %6lld objects of size %6lld (%9lld bytes), type '%s'", n, size, total, name);

  char* block = static_cast<char*>(malloc(static_cast<size_t>(total)));
  if (block == nullptr) {
    reportf(VELK_MSG_RESOURCE, VELK_CAT_ALLOCATOR,
            "Error in velk_bulk_allocate(), malloc failed for %6lld objects of size %6lld "
            "(%9lld bytes), type '%s'.  Trying single object.",
            n, size, total, name);
    block = static_cast<char*>(malloc(static_cast<size_t>(size)));
    if (block == nullptr) {
      reportf(VELK_MSG_RESOURCE, VELK_CAT_ALLOCATOR,
              "Error in velk_bulk_allocate(), malloc failed for %6d objects of size %6lld "
              "(%9lld bytes), type '%s'.  Failing and exiting.",
              1, size, size, name);
      exit(1);
    }
    n = 1;
    total = size;
  }
  // Plain int totals, as the statistics have always been kept; they wrap rather than trap.
  velk_bulk_allocated_bytes = static_cast<int>(static_cast<uint32_t>(velk_bulk_allocated_bytes) +
                                               static_cast<uint32_t>(total));
  velk_bulk_allocated_batches += 1;
  for (long long i = 0; i < n; ++i) {
    char* object = block + i * size;
    void* next = i + 1 < n ? static_cast<void*>(object + size) : nullptr;
    *reinterpret_cast<void**>(object) = next;
  }
  return block;
}

void velk_bulk_allocate_totals(int* bytes, int* batches) {
  if (bytes != nullptr) *bytes = velk_bulk_allocated_bytes;
  if (batches != nullptr) *batches = velk_bulk_allocated_batches;
}

void velk_bulk_pool::refill() { free_list = velk_bulk_allocate(object_size, type_name, batch_bytes); }

// ---------------------------------------------------------------------------

namespace {
const size_t arena_block_bytes = 2u << 20;
const size_t arena_header_bytes = 16;       // the link, room kept for 16-byte alignment
}  // namespace

void* velk_bulk_arena::allocate(size_t bytes) {
  if (bytes > (SIZE_MAX >> 1)) return nullptr;
  bytes = (bytes + 7) & ~static_cast<size_t>(7);
  if (bytes > room) {
    size_t block_bytes = arena_block_bytes;
    if (bytes > block_bytes - arena_header_bytes) block_bytes = bytes + arena_header_bytes;
    void* block = malloc(block_bytes);
    if (block == nullptr) return nullptr;
    *static_cast<void**>(block) = blocks;
    blocks = block;
    next = static_cast<char*>(block) + arena_header_bytes;
    room = block_bytes - arena_header_bytes;
  }
  void* piece = next;
  next += bytes;
  room -= bytes;
  return piece;
}

void velk_bulk_arena::release() {
  free_linked_blocks(&blocks);
  next = nullptr;
  room = 0;
}
