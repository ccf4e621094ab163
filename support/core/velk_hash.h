// Placeholder until the bulk allocator lands: the record pool as the record files use it.
#ifndef VELK_HASH_H
#define VELK_HASH_H

void* velk_bulk_allocate(int object_size, const char* type_name, int batch_bytes);

struct velk_bulk_pool {
  void* free_list;
  const char* type_name;
  int batch_bytes;
  int object_size;
  constexpr velk_bulk_pool(const char* name, int batch, int size)
      : free_list(nullptr), type_name(name), batch_bytes(batch), object_size(size) {}
  ~velk_bulk_pool() {}
  void refill() { free_list = velk_bulk_allocate(object_size, type_name, batch_bytes); }
};

#endif
