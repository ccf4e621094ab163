// Probe for the containers and the bulk allocator when memory runs out; run it under
// "ulimit -v". Scenarios:
//   list_oom    append to a pointer list until its storage cannot grow
//   heap_oom    push onto a pointer heap until its storage cannot grow
//   table_oom   add to a hash table until its bucket array cannot double
//   bulk_batch  a bulk batch of 1 GiB (falls back to a single object)
//   bulk_exit   a bulk object of 1 GiB (ends the process)
// Reports of the library go to standard output; the probe's own lines start with "probe:".
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "velk.h"
#include "velk_containers.h"
#include "velk_hash.h"

namespace {

void* fake_pointer(uintptr_t i) { return reinterpret_cast<void*>((i + 1) * 8); }

int compare_all_equal(const void*, const void*) { return 0; }

uint32_t hash_identity(void* thing) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thing) / 8); }
uint32_t hash_identity_key(const void* key) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key) / 8);
}
int match_identity(void* thing, const void* key) { return thing == key; }

int list_oom() {
  static velk_pointer_list list;
  uintptr_t i = 0;
  for (;; ++i) {
    int before = list.count;
    list.append(fake_pointer(i));
    if (list.count == before) break;
  }
  int intact = list.count == static_cast<int>(i);
  for (int k = 0; k < list.count && intact; ++k) intact = list.items[k] == fake_pointer(k);
  printf("probe: appended=%d capacity=%d intact=%d\n", list.count, list.capacity, intact);
  list.append(nullptr);
  printf("probe: count after one more=%d\n", list.count);
  return 0;
}

int heap_oom() {
  static velk_pointer_heap heap;
  heap.init(compare_all_equal);
  uintptr_t i = 0;
  for (;; ++i) {
    int before = heap.count;
    heap.push(fake_pointer(i));
    if (heap.count == before) break;
  }
  printf("probe: pushed=%d capacity=%d\n", heap.count, heap.capacity);
  int popped = 0;
  while (heap.pop() != nullptr) ++popped;
  printf("probe: popped=%d\n", popped);
  return 0;
}

int table_oom() {
  velk_void_pointer_hash_table table(hash_identity, hash_identity_key, match_identity);
  uintptr_t i = 0;
  for (;; ++i) {
    int capacity = table.capacity;
    bool expands = table.count > capacity / 2;
    table.add(fake_pointer(i));
    if (expands && table.capacity == capacity) break;
  }
  printf("probe: expansion failed at capacity=%d count=%d\n", table.capacity, table.count);
  ++i;
  table.add(fake_pointer(i));
  ++i;
  int findable = table.count == static_cast<int>(i);
  for (uintptr_t k = 0; k < i && findable; ++k) findable = table.find(fake_pointer(k)) == fake_pointer(k);
  printf("probe: count=%d findable=%d\n", table.count, findable);
  return 0;
}

int bulk(int object_size, int batch_bytes) {
  velk_log_level = 3;
  void* first = velk_bulk_allocate(object_size, "probe_object", batch_bytes);
  int bytes = 0, batches = 0;
  velk_bulk_allocate_totals(&bytes, &batches);
  printf("probe: link=%s bytes=%d batches=%d\n",
         *static_cast<void**>(first) == nullptr ? "NULL" : "set", bytes, batches);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  const char* scenario = argc > 1 ? argv[1] : "";
  if (strcmp(scenario, "list_oom") == 0) return list_oom();
  if (strcmp(scenario, "heap_oom") == 0) return heap_oom();
  if (strcmp(scenario, "table_oom") == 0) return table_oom();
  if (strcmp(scenario, "bulk_batch") == 0) return bulk(64, 1 << 30);
  if (strcmp(scenario, "bulk_exit") == 0) return bulk(1 << 30, 1 << 30);
  fprintf(stderr, "usage: containers_probe list_oom|heap_oom|table_oom|bulk_batch|bulk_exit\n");
  return 2;
}
