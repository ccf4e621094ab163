// HTTP message engine, receiving side: the receive steps, the body rules and the
// callback drivers.
#include <climits>
#include <cstring>

#include "velk_http.h"
#include "velk_words.h"

namespace {

// Reads a chunk size: leading blanks, then at most 20 characters of hexadecimal number
// (an optional 0x included); anything after it is a chunk extension. A sign, a missing
// number or a value above INT_MAX is refused (-1).
int parse_chunk_size(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') ++p;
  int budget = 20;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex(p[2]) >= 0) {
    p += 2;
    budget -= 2;
  }
  if (hex(*p) < 0) return -1;
  long long value = 0;
  for (; budget > 0 && hex(*p) >= 0; ++p, --budget) {
    value = value * 16 + hex(*p);
    if (value > INT_MAX) return -1;
  }
  return static_cast<int>(value);
}

int is_informational(int status) { return status >= 100 && status <= 199; }

// Adds the bytes the line reader used to rx_header_bytes; 1 (after a warning that names
// what is being read) when the count has grown beyond max_header_bytes.
int received_bytes_over(velk_http_data_processor_oline* engine, int used, const char* what) {
  int& count = engine->rx_header_bytes;
  count = count > INT_MAX - used ? INT_MAX : count + used;
  if (count <= engine->max_header_bytes) return 0;
  velk_fixed_string message;
  message.appendf("Warning in velk_http_data_processor_oline::process_incoming_data(), %s longer than %d bytes.",
                  what, engine->max_header_bytes);
  hook_debug_print(message.text, VELK_MSG_WARNING, VELK_CAT_HTTP);
  return 1;
}

}  // namespace

void velk_http_data_processor_oline::empty_line() {
  line.clear();
  line_complete = 0;
}

int velk_http_data_processor_oline::fail() {
  halted = 1;
  return -1;
}

void velk_http_data_processor_oline::end_of_message_close() {
  if (close_after_exchange && !is_informational(status)) close_step();
}

// A message the receiver cannot take: a client fails; a server answers 400, closes after
// it and swallows the rest of the input.
int velk_http_data_processor_oline::refuse_message() {
  if (client_mode) return fail();
  if (!send_response_400("Bad Request")) return fail();
  close_after_response = 1;
  discard_input = 1;
  return 0;
}

// The header section (or a chunked body's trailer section) counts as a whole.
int velk_http_data_processor_oline::header_bytes_over(int used) {
  return received_bytes_over(this, used, "header section");
}

// Takes the framing bytes the line reader used in a chunked body (size line, line after
// chunk data, trailer line) from what the body's payload allows; 1 (after a warning) once
// the framing has gone beyond it.
int velk_http_data_processor_oline::chunk_framing_over(int used) {
  long long room = static_cast<long long>(rx_framing_room) - used;
  rx_framing_room = room < INT_MIN ? INT_MIN : static_cast<int>(room);
  if (rx_framing_room >= 0) return 0;
  velk_fixed_string message;
  message.appendf(
      "Warning in velk_http_data_processor_oline::process_incoming_data(), chunk framing longer than %d bytes plus "
      "%d per body byte.",
      velk_http_chunk_framing_allowance, velk_http_chunk_framing_per_body_byte);
  hook_debug_print(message.text, VELK_MSG_WARNING, VELK_CAT_HTTP);
  return 1;
}

void velk_http_data_processor_oline::notify_connection_closed() { close_step(); }

int velk_http_data_processor_oline::notify_content_data(const unsigned char* data, int length) {
  if (content_data_received == nullptr) return 0;
  return content_data_received(this, user, data, length);
}

int velk_http_data_processor_oline::notify_message_complete() {
  if (message_complete == nullptr) return 0;
  return message_complete(this, user);
}

int velk_http_data_processor_oline::message_has_body() {
  if (status > 0) {
    if (is_informational(status) || status == 204 || status == 304) return 0;
    if (words_equal(sent_method, "HEAD")) return 0;
  }
  if (version > 10 && transfer_encoding[0] != '\0' && !list_has_word(transfer_encoding, "identity")) return 1;
  if (content_length > 0) return 1;
  if (content_length == 0) return 0;
  return status > 0 ? 1 : 0;
}

int velk_http_data_processor_oline::headers_complete() {
  if (version > 10 && status <= 0 && !client_mode && !force_http10 &&
      (expect_continue || words_equal(method, "PUT") || words_equal(method, "POST"))) {
    if (!send_response_100()) return 0;
  }
  if (message_received == nullptr) return 0;
  return message_received(this, user);
}

int velk_http_data_processor_oline::add_incoming_data(const unsigned char* data, int length) {
  if (data == nullptr || length < 1) return -1;
  int used = 0;
  int idle_steps = 0;
  while (used < length) {
    int r = process_incoming_data(data + used, length - used);
    if (r < 0) return -1;
    if (r == 0) {
      if (discard_input) return 0;
      // Every step without bytes moves the state on; a run of them means a fault here.
      if (++idle_steps > 16) return fail();
      continue;
    }
    idle_steps = 0;
    used += r;
  }
  return 1;
}

int velk_http_data_processor_oline::process_incoming_data(const unsigned char* data, int n) {
  if (data == nullptr || n < 1 || halted) return -1;
  if (discard_input) return n;

  if (!rx_in_body) {
    if (rx_trailer_pending) {
      // Trailer lines of the last chunked body are used up without effect, up to and
      // including the empty line that ends them.
      int r = read_line_bytes(data, n);
      if (header_bytes_over(r) || chunk_framing_over(r)) return refuse_message();
      if (!line_complete) return r;
      if (line.length == 0) {
        rx_trailer_pending = 0;
        rx_header_bytes = 0;
      }
      empty_line();
      return r;
    }
    if (!client_mode && close_after_response && !in_headers) {
      // The answer under way closes the connection: whatever the peer sends after its
      // request is never read, so nothing can be queued behind that answer.
      discard_input = 1;
      return 0;
    }
    int r = read_line_bytes(data, n);
    if (header_bytes_over(r)) return refuse_message();
    if (!line_complete) return r;
    if (line.length > 0) {
      if (line_count < INT_MAX) ++line_count;
      int res = header_line_parse(line.text);
      // A client only skips a rejected header line; a server refuses the request.
      if (res == 0 || (client_mode && res == 2)) {
        empty_line();
        return r;
      }
      return refuse_message();
    }
    if (!in_headers) {
      // Empty lines before a start line, also between two messages, are skipped.
      empty_line();
      return r;
    }
    if (line_count < INT_MAX) ++line_count;
    if (client_mode ? status <= 0 : status > 0) return fail();
    // Interim responses count towards the bound of the final response's header section.
    if (!(client_mode && is_informational(status))) rx_header_bytes = 0;
    int body = message_has_body();
    if (body) {
      rx_in_body = 1;
      rx_body_received = 0;
      rx_framing_room = velk_http_chunk_framing_allowance;
      line_last_byte = 0;
      empty_line();
    }
    if (!headers_complete()) return fail();
    if (halted) return 0;
    if (body) {
      in_headers = 0;
      empty_line();
      return r;
    }
    if (message_complete == nullptr || !message_complete(this, user)) return fail();
    if (halted) return 0;
    in_headers = 0;
    end_of_message_close();
    empty_line();
    return r;
  }

  if (!rx_chunked) {
    int m = n;
    if (content_length >= 0) {
      int left = content_length - rx_body_received;
      if (left < m) m = left;
    }
    if (content_data_received == nullptr || !content_data_received(this, user, data, m)) return fail();
    if (halted) return 0;
    rx_body_received = (rx_body_received > INT_MAX - m) ? INT_MAX : rx_body_received + m;
    if (content_length < 0 || rx_body_received < content_length) return m;
    in_headers = 0;
    rx_in_body = 0;
    if (message_complete == nullptr || !message_complete(this, user)) return fail();
    if (halted) return 0;
    end_of_message_close();
    return m;
  }

  if (rx_chunk_state == 2) {
    int m = n < rx_chunk_remaining ? n : rx_chunk_remaining;
    if (content_data_received == nullptr || !content_data_received(this, user, data, m)) return fail();
    if (halted) return 0;
    rx_chunk_remaining -= m;
    long long room = rx_framing_room + static_cast<long long>(m) * velk_http_chunk_framing_per_body_byte;
    rx_framing_room = room > INT_MAX ? INT_MAX : static_cast<int>(room);
    if (rx_chunk_remaining > 0) return m;
    rx_chunk_state = 3;
    empty_line();
    return m;
  }

  // A framing line: the size line (state 1) or the empty line after chunk data (state 3).
  // Each has the bound on its own, and all of them together are bounded by the body they
  // carry: a body of many small chunks may carry any number of them, while a single line
  // that never ends, or lines that carry (next to) no body, are refused and the rest of the
  // body with them.
  int r = read_line_bytes(data, n);
  if (received_bytes_over(this, r, "chunk framing line") || chunk_framing_over(r)) {
    rx_in_body = 0;
    return refuse_message();
  }
  if (!line_complete) return r;
  rx_header_bytes = 0;
  if (rx_chunk_state != 1) {
    if (line.length > 0) return -1;
    rx_chunk_state = 1;
    empty_line();
    return r;
  }
  int size = line.length > 0 ? parse_chunk_size(line.text) : -1;
  if (size < 0) return -1;
  if (size > 0) {
    rx_chunk_remaining = size;
    rx_chunk_state = 2;
    empty_line();
    return r;
  }
  in_headers = 0;
  rx_in_body = 0;
  rx_trailer_pending = 1;
  empty_line();
  if (message_complete == nullptr || !message_complete(this, user)) return fail();
  if (halted) return 0;
  end_of_message_close();
  return r;
}
