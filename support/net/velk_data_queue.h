// Socket data queue: a first-in first-out byte queue made of fixed-size buffers that
// come from one process-wide pool. Buffers are recycled through a free list and never
// handed back to the heap. No locks: every queue of the process must be used from one
// thread at a time.
#ifndef VELK_DATA_QUEUE_H
#define VELK_DATA_QUEUE_H

#include "velk.h"

// One buffer of the pool. A buffer is full when used has reached capacity.
struct private_socket_queue_buffer {
  enum { capacity = 4072 };

  int used = 0;      // bytes written into data
  int read_pos = 0;  // index of the next byte to read (0 to used)
  private_socket_queue_buffer* next = nullptr;
  char data[capacity];

  // The first buffer of the free list, or a new one; NULL when none can be had.
  static private_socket_queue_buffer* get_buffer();
  // Moves every buffer of the list, in order, to the head of the free list; *head NULL.
  static void release_list(private_socket_queue_buffer** head);
};

// Head of the process-wide list of spare buffers.
extern private_socket_queue_buffer* socket_queue_free_list;

struct velk_socket_data_queue {
  private_socket_queue_buffer* head = nullptr;          // first buffer, NULL when none
  private_socket_queue_buffer* write_buffer = nullptr;  // receives the next byte
  int max_buffers = -1;  // most buffers the queue may hold; 0 or less: no limit
  int buffer_count = 0;
  int full = 0;  // the limit refused a new buffer

  int try_create_new_buffer();
  void clear();
  int is_empty();
  int add_byte(int byte);
  int put_data(const void* bytes, int count);
  int put_string(const char* text);
  int read_block(void* buffer, int size);
  int get_line(velk_fixed_string* out);
  int copy_text_without_remove(velk_fixed_string* out);
  int get_size();
  int get_remaining_space();

private:
  int take_byte(unsigned char* byte);
};

#endif
