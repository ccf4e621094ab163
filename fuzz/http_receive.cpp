// Arbitrary bytes into the receive paths of a client engine (after a GET) and a server
// engine (which answers every request). The first input byte chooses where the rest is
// split into two blocks. Checks: no body piece has a negative length or points outside the
// block, and body bytes never add up to more than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "velk.h"
#include "velk_http.h"
#include "velk_log.h"

namespace {

struct watch {
  const unsigned char* block = nullptr;
  int block_length = 0;
  long long body_bytes = 0;
};

int on_data(velk_http_data_processor_oline*, void* user, const unsigned char* data, int length) {
  watch* w = static_cast<watch*>(user);
  if (length < 0 || data < w->block || data + length > w->block + w->block_length) abort();
  w->body_bytes += length;
  return 1;
}

int on_message(velk_http_data_processor_oline* e, void*) {
  if (!e->client_mode) {
    static const char* body = "fuzz";
    e->content_body_get_tx_data = [](velk_http_data_processor_oline*, void*, char* buffer, int max) {
      if (max < 4) return -2;
      for (int i = 0; i < 4; ++i) buffer[i] = body[i];
      return 4;
    };
    e->send_response(200, 1, 4, "OK");
  }
  return 1;
}

int on_complete(velk_http_data_processor_oline*, void*) { return 1; }

void feed(velk_http_data_processor_oline& e, watch& w, const uint8_t* data, size_t size, size_t cut) {
  const unsigned char* pieces[2] = {data, data + cut};
  int lengths[2] = {static_cast<int>(cut), static_cast<int>(size - cut)};
  char out[4096];
  for (int i = 0; i < 2; ++i) {
    if (lengths[i] < 1) continue;
    w.block = pieces[i];
    w.block_length = lengths[i];
    int r = e.add_incoming_data(pieces[i], lengths[i]);
    while (e.get_tx_data(out, sizeof(out)) > 0) {
    }
    if (r != 1) break;
  }
  if (w.body_bytes > static_cast<long long>(size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (velk_client_set_debug_logfile_name("/dev/null"), true);
  (void)quiet;
  if (size < 1 || size > 1000000) return 0;
  size_t cut = data[0] % size;
  ++data;
  --size;
  if (cut > size) cut = size;
  for (int client = 0; client < 2; ++client) {
    velk_http_data_processor_oline e;
    watch w;
    e.user = &w;
    e.content_data_received = on_data;
    e.message_received = on_message;
    e.message_complete = on_complete;
    if (client) {
      e.start_http_GET("fuzz.test", "/");
      char out[4096];
      while (e.get_tx_data(out, sizeof(out)) > 0) {
      }
    }
    feed(e, w, data, size, cut);
  }
  return 0;
}
