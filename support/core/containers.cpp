// Pointer list and pointer heap.
#include "velk_containers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "velk.h"

namespace {

// Allocates slot_count pointer slots; reports and gives NULL when that is not possible.
void** allocate_slots(long long slot_count, const char* where) {
  void** block = nullptr;
  // Counts of zero or below and counts whose byte size would overflow size_t are refused. Callers
  // pass -1 for a growth beyond an int, and the refusal ends in the report below.
  if (slot_count > 0 && static_cast<unsigned long long>(slot_count) <= SIZE_MAX / sizeof(void*)) {
    block = static_cast<void**>(malloc(static_cast<size_t>(slot_count) * sizeof(void*)));
  }
  if (block == nullptr) {
    velk_fixed_string report;
    report.appendf("Error in %s, unable to allocate %lld slots.", where, slot_count);
    hook_debug_print(report.text, VELK_MSG_RESOURCE, VELK_CAT_UTILITIES);
  }
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------

void velk_pointer_list::init() {
  items = inline_slots;
  capacity = inline_capacity;
  count = 0;
  inline_slots[0] = nullptr;
}

void velk_pointer_list::append(void* p) {
  // A full list doubles its capacity; for example, 16 becomes 32. When the growth is refused or
  // the allocation fails, the pointer is dropped and the list stays as it was.
  if (count >= capacity) {
    long long new_capacity = 2LL * capacity;
    if (new_capacity > 0x7fffffffLL) new_capacity = -1;  // beyond an int count: refused
    void** block = allocate_slots(new_capacity, "velk_pointer_list::append()");
    if (block == nullptr) return;
    memcpy(block, items, static_cast<size_t>(count) * sizeof(void*));
    // The inline slots belong to the object and are never freed.
    if (items != inline_slots) free(items);
    items = block;
    capacity = static_cast<int>(new_capacity);
  }
  items[count++] = p;
}

void velk_pointer_list::remove_at(int index) {
  // An index out of range is ignored; the later items move down one place and keep their order.
  if (index < 0 || index >= count) return;
  --count;
  memmove(items + index, items + index + 1, static_cast<size_t>(count - index) * sizeof(void*));
}

// Frees any heap block and returns to the empty inline state, so the list can be used again.
void velk_pointer_list::release() {
  if (items != inline_slots) free(items);
  init();
}

// ---------------------------------------------------------------------------

void velk_pointer_heap::init(compare_function compare_callback) {
  // The block from an earlier init is freed here, so items must be NULL or such a block before
  // this call.
  free(items);
  count = 0;
  compare = compare_callback;
  // Slot 0 is never used and the root is items[1]. The capacity stays two below the slots
  // allocated, and push grows when count + 1 reaches it, so 256 slots hold up to 253 items.
  items = allocate_slots(256, "velk_pointer_heap::init()");
  capacity = items != nullptr ? 254 : 0;
}

// Empties the heap and changes the comparison while keeping the block.
void velk_pointer_heap::reset(compare_function compare_callback) {
  count = 0;
  compare = compare_callback;
}

void velk_pointer_heap::push(void* p) {
  // Null is never stored, so a null result from pop means only an empty heap.
  if (p == nullptr) return;
  int slot = count + 1;
  if (slot >= capacity) {
    // For example, 254 grows to 510, with 512 slots allocated.
    long long new_capacity = 2LL * capacity + 2;
    // Adding 2 to -3 gives -1, which allocate_slots refuses.
    if (new_capacity + 2 > 0x7fffffffLL) new_capacity = -3;  // beyond an int count: refused
    void** block = allocate_slots(new_capacity + 2, "velk_pointer_heap::push()");
    if (block == nullptr) return;
    if (count > 0) memcpy(block + 1, items + 1, static_cast<size_t>(count) * sizeof(void*));
    free(items);
    items = block;
    capacity = static_cast<int>(new_capacity);
  }
  count = slot;
  items[slot] = p;
  int i = slot;
  // Sift up: the parent of slot i is i / 2. An item that compares lower rises, so items[1] always
  // holds a least item, and an equal item stops the climb.
  while (i / 2 >= 1 && compare(items[i], items[i / 2]) < 0) {
    void* swap = items[i];
    items[i] = items[i / 2];
    items[i / 2] = swap;
    i /= 2;
  }
}

void* velk_pointer_heap::pop() {
  if (count < 1) return nullptr;
  int n = count;
  void* result = items[1];
  // The last item moves to the root and then sinks.
  items[1] = items[n];
  // The bound is the count before removal: the old last slot still takes part.
  int node = 1;
  while (2 * node <= n) {
    int child = 2 * node;
    // Goes to the lower of the two children; child < n keeps child + 1 within the old count.
    if (child < n && compare(items[child], items[child + 1]) > 0) ++child;
    if (compare(items[child], items[node]) >= 0) break;
    void* swap = items[child];
    items[child] = items[node];
    items[node] = swap;
    node = child;
  }
  count = n - 1;
  return result;
}

// Unlike reset, this frees the block. A later push then grows from capacity 0 to 2 with the
// comparison kept.
void velk_pointer_heap::release() {
  free(items);
  items = nullptr;
  capacity = 0;
  count = 0;
}
