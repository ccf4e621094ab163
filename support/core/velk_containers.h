// Pointer list (growable array with 64 inline slots) and pointer heap (min-heap ordered by
// a compare callback). Neither owns what its entries point to.
#ifndef VELK_CONTAINERS_H
#define VELK_CONTAINERS_H

// Growable array of pointers. The first 64 entries live in the list itself, so a list
// must never be copied or moved. Callers walk items[0] to items[count - 1].
struct velk_pointer_list {
  enum { inline_capacity = 64 };

  void* inline_slots[inline_capacity];
  void** items;   // inline_slots, or a heap block owned by the list
  int capacity;   // slots in items
  int count;      // entries in use

  velk_pointer_list() { init(); }
  ~velk_pointer_list() { release(); }
  velk_pointer_list(const velk_pointer_list&) = delete;
  velk_pointer_list& operator=(const velk_pointer_list&) = delete;

  // Empty, on the inline slots. Call release first on a list that has grown.
  void init();
  // Stores p (NULL included) at the end, doubling the storage when full. When the
  // larger block cannot be had, the failure is reported and p is not stored.
  void append(void* p);
  // Removes the entry at index, keeping the order; a bad index changes nothing.
  void remove_at(int index);
  // Frees a heap block and leaves the list empty on its inline slots.
  void release();
};

// Min-heap of pointers counted from slot 1: compare(a, b) is negative when a must come
// out before b. Callers may read count.
struct velk_pointer_heap {
  typedef int (*compare_function)(const void* a, const void* b);

  void** items;     // block of capacity + 2 slots; slot 0 is never used
  int capacity;     // growth threshold
  int count;        // entries, in slots 1 to count
  compare_function compare;

  velk_pointer_heap() : items(nullptr), capacity(0), count(0), compare(nullptr) {}
  ~velk_pointer_heap() { release(); }
  velk_pointer_heap(const velk_pointer_heap&) = delete;
  velk_pointer_heap& operator=(const velk_pointer_heap&) = delete;

  // Empty, capacity 254 in a block of 256 slots. When the block cannot be had, the
  // failure is reported and the heap starts with no block (the first push grows it).
  void init(compare_function compare_callback);
  // Empty with a new compare; the storage stays.
  void reset(compare_function compare_callback);
  // Inserts p; NULL is ignored. When a larger block cannot be had, the failure is
  // reported and p is not stored.
  void push(void* p);
  // Removes and returns the entry that orders first; NULL when empty.
  void* pop();
  // Frees the block and leaves the heap empty without storage.
  void release();
};

#endif
