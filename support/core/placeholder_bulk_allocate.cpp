// Placeholder until the bulk allocator lands: objects in batches chained into a free list.
#include <cstdlib>
#include <cstring>

#include "velk_hash.h"

void* velk_bulk_allocate(int object_size, const char* /*type_name*/, int batch_bytes) {
  int size = (object_size + 3) / 4 * 4;
  if (size <= 0) size = 4;
  int n = batch_bytes / size;
  if (n <= 0) n = 1;
  char* block = static_cast<char*>(malloc(static_cast<size_t>(n) * size));
  if (block == nullptr) exit(1);
  for (int i = 0; i < n; ++i) {
    void* next = i + 1 < n ? block + (i + 1) * size : nullptr;
    memcpy(block + i * size, &next, sizeof(next));
  }
  return block;
}
