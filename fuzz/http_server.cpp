// The HTTP engine's server side over arbitrary bytes: requests (with bodies by length or
// chunked) arrive in blocks of varying size, and the owner answers each request with a
// body of fixed length, an empty body or a body that runs until the connection closes,
// from message_received or from message_complete, as the input chooses. The owner stops
// feeding once the engine has closed the connection.
// Checks: body pieces lie within the block and add up to no more than the input; the
// output is a sequence of well-formed responses; nothing follows a body that runs until
// the connection closes, nor a response that carries "Connection: close" (a 1xx aside).
// FUZZ_SKIP_CLOSE_CHECKS=1 in the environment leaves these last two out, for a long run
// that looks for other faults while a known one is still being mended.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "velk.h"
#include "velk_http.h"

namespace {

enum answer_kind { answer_fixed = 0, answer_empty = 1, answer_open = 2, answer_none = 3 };

struct owner {
  const unsigned char* block = nullptr;
  int block_length = 0;
  long long body_bytes = 0;
  uint8_t plan = 0;    // two bits per request: the kind of answer
  int requests = 0;
  bool answer_early = false;  // from message_received rather than message_complete
  int pieces_left = 0;        // pieces of the current body still to hand out
  bool closed = false;
  std::string output;
};

int on_data(velk_http_data_processor_oline*, void* user, const unsigned char* data, int length) {
  owner* o = static_cast<owner*>(user);
  FUZZ_CHECK(length >= 0 && data >= o->block && data + length <= o->block + o->block_length);
  o->body_bytes += length;
  return 1;
}

// Body bytes: 'f' for a body of fixed length, '~' for one that runs until the close.
int body_bytes(velk_http_data_processor_oline* e, void* user, char* buffer, int max) {
  owner* o = static_cast<owner*>(user);
  char fill = e->tx_body_owed > 0 ? 'f' : '~';
  if (o->pieces_left <= 0) return -1;
  --o->pieces_left;
  int n = max < 4 ? max : 4;
  memset(buffer, fill, static_cast<size_t>(n));
  return n;
}

void answer(velk_http_data_processor_oline* e, owner* o) {
  int kind = (o->plan >> (o->requests % 4 * 2)) & 3;
  ++o->requests;
  o->pieces_left = 3;
  switch (kind) {
    case answer_fixed: e->send_response(200, 1, 4, "Fixed"); break;
    case answer_empty: e->send_response(204, 1, 0, "Empty"); break;
    case answer_open: e->send_response(200, 1, -1, "Open"); break;
    default: break;
  }
}

int on_message(velk_http_data_processor_oline* e, void* user) {
  owner* o = static_cast<owner*>(user);
  if (o->answer_early) answer(e, o);
  return 1;
}

int on_complete(velk_http_data_processor_oline* e, void* user) {
  owner* o = static_cast<owner*>(user);
  if (!o->answer_early) answer(e, o);
  return 1;
}

void on_closed(velk_http_data_processor_oline*, void* user) { static_cast<owner*>(user)->closed = true; }

void drain(velk_http_data_processor_oline& e, owner& o) {
  char out[4096];
  for (int k = 0; k < 1000; ++k) {
    int n = e.get_tx_data(out, sizeof(out));
    if (n <= 0) break;
    o.output.append(out, static_cast<size_t>(n));
  }
}

// Walks the responses in the output. An output that ends inside a response is fine (the
// engine may have stopped); anything malformed or anything after the last allowed
// response is not.
#define OUTPUT_CHECK(condition)                                  \
  do {                                                           \
    if (!(condition)) {                                          \
      fprintf(stderr, "output:\n%s\n(end of output)\n", out.c_str()); \
      FUZZ_CHECK(condition);                                     \
    }                                                            \
  } while (0)

void check_output(const std::string& out) {
  static const bool close_checks = getenv("FUZZ_SKIP_CLOSE_CHECKS") == nullptr;
  size_t at = 0;
  while (at < out.size()) {
    OUTPUT_CHECK(out.compare(at, 9, "HTTP/1.0 ") == 0 || out.compare(at, 9, "HTTP/1.1 ") == 0 ||
               out.size() - at < 9);
    size_t end = out.find("\r\n\r\n", at);
    if (end == std::string::npos) return;
    std::string head = out.substr(at, end + 2 - at);
    at = end + 4;
    int status = atoi(head.c_str() + 9);
    OUTPUT_CHECK(status >= 100 && status <= 599);
    long length = -1;
    size_t cl = head.find("\r\nContent-Length: ");
    if (cl != std::string::npos) length = atol(head.c_str() + cl + 18);
    bool chunked = head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos;
    bool closes = head.find("\r\nConnection: close\r\n") != std::string::npos && status >= 200;
    // A response to HEAD announces a body that it does not carry; the bodies sent here
    // never begin like a status line.
    bool bodiless = out.compare(at, 7, "HTTP/1.") == 0;
    if (bodiless) {
      // nothing to skip
    } else if (chunked) {
      for (;;) {
        size_t line_end = out.find("\r\n", at);
        if (line_end == std::string::npos) return;
        unsigned long n = strtoul(out.c_str() + at, nullptr, 16);
        at = line_end + 2;
        if (n == 0) {
          if (out.size() - at < 2) return;
          OUTPUT_CHECK(out.compare(at, 2, "\r\n") == 0);
          at += 2;
          break;
        }
        if (out.size() - at < n + 2) return;
        at += n;
        OUTPUT_CHECK(out.compare(at, 2, "\r\n") == 0);
        at += 2;
      }
    } else if (length >= 0) {
      if (out.size() - at < static_cast<size_t>(length)) return;
      at += static_cast<size_t>(length);
    } else {
      // A body that runs until the connection closes: nothing but its bytes may follow.
      if (close_checks) OUTPUT_CHECK(out.find_first_not_of('~', at) == std::string::npos);
      return;
    }
    if (closes && close_checks) OUTPUT_CHECK(at == out.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  uint8_t options = in.byte();
  uint8_t seed = in.byte();
  owner o;
  o.plan = in.byte();
  o.answer_early = options & 4;
  if (in.left() > 1000000) return 0;

  velk_http_data_processor_oline e;
  e.user = &o;
  e.allow_chunked_tx = options & 1;
  e.force_http10 = (options & 2) ? 1 : 0;
  e.content_data_received = on_data;
  e.message_received = on_message;
  e.message_complete = on_complete;
  e.content_body_get_tx_data = body_bytes;
  e.connection_closed = on_closed;

  const uint8_t* rest = in.rest();
  size_t length = in.left();
  fuzz_splitter split(seed, 4096);
  size_t at = 0;
  while (at < length && !o.closed) {
    size_t n = static_cast<size_t>(split.next());
    if (n > length - at) n = length - at;
    o.block = rest + at;
    o.block_length = static_cast<int>(n);
    int r = e.add_incoming_data(rest + at, static_cast<int>(n));
    drain(e, o);
    if (r != 1) break;
    at += n;
  }
  drain(e, o);
  FUZZ_CHECK(o.body_bytes <= static_cast<long long>(length));
  check_output(o.output);
  return 0;
}
