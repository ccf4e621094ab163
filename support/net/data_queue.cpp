// Socket data queue on the shared buffer pool.
#include "velk_data_queue.h"

#include <climits>
#include <new>

// Free list of buffers, kept in one global pointer: buffers released by release_list or retired by
// take_byte are pushed here, and get_buffer reuses them before any new allocation. The shown code
// takes no lock around it.
private_socket_queue_buffer* socket_queue_free_list = nullptr;

// Pops the first buffer of the free list, or allocates one with nothrow new so that a failed
// allocation gives NULL rather than an exception. In either case the counters, the link and the
// first data byte are reset, so a recycled buffer keeps no old read or write position.
private_socket_queue_buffer* private_socket_queue_buffer::get_buffer() {
  private_socket_queue_buffer* buffer = socket_queue_free_list;
  if (buffer != nullptr) {
    socket_queue_free_list = buffer->next;
  } else {
    buffer = new (std::nothrow) private_socket_queue_buffer;
    if (buffer == nullptr) return nullptr;
  }
  buffer->used = 0;
  buffer->read_pos = 0;
  buffer->next = nullptr;
  buffer->data[0] = '\0';
  return buffer;
}

// Pushes every buffer of the list onto the free list one at a time, which reverses their order
// there, and leaves *head NULL. No memory is freed, and a NULL head pointer is ignored.
void private_socket_queue_buffer::release_list(private_socket_queue_buffer** head) {
  if (head == nullptr) return;
  private_socket_queue_buffer* buffer = *head;
  while (buffer != nullptr) {
    private_socket_queue_buffer* next = buffer->next;
    buffer->next = socket_queue_free_list;
    socket_queue_free_list = buffer;
    buffer = next;
  }
  *head = nullptr;
}

// Appends a new buffer at the tail and makes it the write target. With max_buffers 4 and
// buffer_count 4 it sets full and returns 0 without taking a buffer; a max_buffers of 0 or below
// sets no limit. The tail is found by walking from head.
int velk_socket_data_queue::try_create_new_buffer() {
  if (max_buffers > 0 && buffer_count >= max_buffers) {
    full = 1;
    return 0;
  }
  private_socket_queue_buffer* buffer = private_socket_queue_buffer::get_buffer();
  if (buffer == nullptr) {
    hook_debug_print(
        "Error in velk_socket_data_queue::try_create_new_buffer(), memory allocation fail in "
        "private_socket_queue_buffer::get_buffer().",
        VELK_MSG_RESOURCE, VELK_CAT_SOCKETS);
    return 0;
  }
  if (head == nullptr) {
    head = buffer;
  } else {
    private_socket_queue_buffer* last = head;
    while (last->next != nullptr) last = last->next;
    last->next = buffer;
  }
  write_buffer = buffer;
  // full is cleared because a new buffer means there is room again.
  full = 0;
  ++buffer_count;
  return 1;
}

// Every buffer goes back to the shared free list rather than to the allocator.
void velk_socket_data_queue::clear() {
  private_socket_queue_buffer::release_list(&head);
  write_buffer = nullptr;
  buffer_count = 0;
  full = 0;
}

// The queue also counts as empty when a single remaining buffer has been read up to its used mark.
// A read-out first buffer with others after it counts as not empty.
int velk_socket_data_queue::is_empty() {
  if (head == nullptr) return 1;
  if (head->next == nullptr && head->read_pos == head->used) return 1;
  return 0;
}

// Bytes go into write_buffer until it holds capacity bytes. write_buffer is then dropped, so the
// next byte asks for a new tail buffer. The return is 0, and the byte is not queued, when no
// buffer can be had (limit reached or allocation failed).
int velk_socket_data_queue::add_byte(int byte) {
  if (write_buffer == nullptr) {
    try_create_new_buffer();
    if (write_buffer == nullptr) return 0;
  }
  write_buffer->data[write_buffer->used++] = static_cast<char>(byte);
  if (write_buffer->used >= private_socket_queue_buffer::capacity) write_buffer = nullptr;
  return 1;
}

// Queues bytes until one is refused; the return is how many went in. A caller that gets less than
// count can offer the rest again later. NULL or a count of 0 or below queues nothing.
int velk_socket_data_queue::put_data(const void* bytes, int count) {
  if (bytes == nullptr || count <= 0) return 0;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  int queued = 0;
  while (queued < count && add_byte(p[queued])) ++queued;
  return queued;
}

// Works like put_data for a NUL-terminated text; the terminator itself is never queued.
int velk_socket_data_queue::put_string(const char* text) {
  if (text == nullptr) return 0;
  int queued = 0;
  while (text[queued] != '\0' && add_byte(static_cast<unsigned char>(text[queued]))) ++queued;
  return queued;
}

// Takes the next unread byte of the first buffer. A full buffer read to its end leaves
// the queue at once; a partly filled one stays and keeps taking bytes.
int velk_socket_data_queue::take_byte(unsigned char* byte) {
  private_socket_queue_buffer* buffer = head;
  if (buffer == nullptr || buffer->read_pos >= buffer->used) return 0;
  *byte = static_cast<unsigned char>(buffer->data[buffer->read_pos++]);
  // Only a buffer read to its full capacity retires: its successor becomes head, it goes onto the
  // free list, and full is cleared because the count dropped. A partly filled head that is read to
  // its used mark stays in place, so later writes continue into it.
  if (buffer->read_pos >= private_socket_queue_buffer::capacity) {
    head = buffer->next;
    if (write_buffer == buffer) write_buffer = nullptr;
    buffer->next = socket_queue_free_list;
    socket_queue_free_list = buffer;
    --buffer_count;
    full = 0;
  }
  return 1;
}

// Copies up to size bytes in queue order, crossing from one buffer to the next through take_byte.
// Returns the count copied: 0 for a NULL buffer or an empty queue, and nothing for a size of 0 or
// below.
int velk_socket_data_queue::read_block(void* buffer, int size) {
  if (head == nullptr) return 0;
  if (head->read_pos >= head->used && head->next != nullptr) {
    hook_debug_print(
        "Warning in velk_socket_data_queue::read_block(), top buffer empty in list of other buffers.",
        VELK_MSG_MISUSE, VELK_CAT_SOCKETS);
    return 0;
  }
  if (buffer == nullptr) return 0;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  int copied = 0;
  while (copied < size && take_byte(out + copied)) ++copied;
  return copied;
}

// Takes one line and drops the newline. The return counts the characters stored, so an empty line
// and a queue without data both give 0. When there is no newline, every queued byte is taken as a
// partial line. Once out holds capacity-1 characters it stops, and the rest of the line stays
// queued.
int velk_socket_data_queue::get_line(velk_fixed_string* out) {
  if (head == nullptr || out == nullptr) return 0;
  if (head->read_pos >= head->used) {
    if (head->next != nullptr)
      hook_debug_print(
          "Warning in velk_socket_data_queue::get_line(), top buffer empty in list of other buffers.",
          VELK_MSG_MISUSE, VELK_CAT_SOCKETS);
    return 0;
  }
  out->clear();
  int count = 0;
  unsigned char c;
  while (take_byte(&c)) {
    if (c == '\n') return count;
    out->add_char(static_cast<char>(c));
    ++count;
    if (out->length >= velk_fixed_string::capacity - 1) {
      hook_debug_print("Warning in velk_socket_data_queue::get_line(), dest buffer full.", VELK_MSG_MISUSE,
                       VELK_CAT_SOCKETS);
      return count;
    }
  }
  return count;
}

// Copies all unread bytes into out and leaves the queue as it was. A queue without buffers returns
// 1 and leaves out untouched. An embedded zero byte, or out filling up, returns 0 with out holding
// the text up to that point.
int velk_socket_data_queue::copy_text_without_remove(velk_fixed_string* out) {
  if (out == nullptr) return 0;
  if (head == nullptr) return 1;
  if (head->read_pos >= head->used) {
    if (head->next != nullptr)
      hook_debug_print(
          "Warning in velk_socket_data_queue::copy_text_without_remove(), top buffer empty in list of "
          "other buffers.",
          VELK_MSG_MISUSE, VELK_CAT_SOCKETS);
    return 0;
  }
  out->clear();
  for (private_socket_queue_buffer* buffer = head; buffer != nullptr; buffer = buffer->next) {
    for (int i = buffer->read_pos; i < buffer->used; ++i) {
      char c = buffer->data[i];
      if (c == '\0') {
        hook_debug_print("Warning in velk_socket_data_queue::copy_text_without_remove(), bailing on data zero.",
                         VELK_MSG_MISUSE, VELK_CAT_SOCKETS);
        return 0;
      }
      out->add_char(c);
      if (out->length >= velk_fixed_string::capacity - 1) {
        hook_debug_print("Warning in velk_socket_data_queue::copy_text_without_remove(), dest buffer full.",
                         VELK_MSG_MISUSE, VELK_CAT_SOCKETS);
        return 0;
      }
    }
  }
  return 1;
}

// Adds up the unread bytes of every buffer in a 64-bit total and caps it at INT_MAX. A read-out
// head returns 0 at once, without looking at later buffers.
int velk_socket_data_queue::get_size() {
  if (head == nullptr || head->read_pos >= head->used) return 0;
  long long size = 0;
  for (private_socket_queue_buffer* buffer = head; buffer != nullptr; buffer = buffer->next)
    size += buffer->used - buffer->read_pos;
  return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

// The space is the limit minus the bytes written into current buffers. For example, max_buffers 3
// with one full buffer and one holding 100 bytes gives 3 x capacity - capacity - 100. Bytes
// already read still count. A negative max_buffers returns -1.
int velk_socket_data_queue::get_remaining_space() {
  if (max_buffers < 0) return -1;
  long long space = static_cast<long long>(max_buffers) * private_socket_queue_buffer::capacity;
  for (private_socket_queue_buffer* buffer = head; buffer != nullptr; buffer = buffer->next) space -= buffer->used;
  if (space < 0) {
    hook_debug_print("Warning in velk_socket_data_queue::get_remaining_space(), negative available space?",
                     VELK_MSG_MISUSE, VELK_CAT_SOCKETS);
    return 0;
  }
  return space > INT_MAX ? INT_MAX : static_cast<int>(space);
}
