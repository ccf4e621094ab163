// Helpers for the HTTP engine tests: draining the transmit queue and recording every
// callback as a transcript.
#ifndef HTTP_TEST_SUPPORT_H
#define HTTP_TEST_SUPPORT_H

#include <string>

#include "velk_http.h"

namespace http_test {

inline std::string drain(velk_http_data_processor_oline& e) {
  std::string out;
  char buffer[977];
  int n;
  while ((n = e.get_tx_data(buffer, sizeof(buffer))) > 0) out.append(buffer, n);
  return out;
}

// Records the receive callbacks of one engine as text.
struct recorder {
  std::string events;
  int refuse_data = 0;

  static int on_message(velk_http_data_processor_oline* e, void* user) {
    recorder* r = static_cast<recorder*>(user);
    r->events += "[msg " + std::to_string(e->status) + " " + e->method + " /" + e->path + " cl=" +
                 std::to_string(e->content_length) + "]";
    return 1;
  }
  static int on_data(velk_http_data_processor_oline*, void* user, const unsigned char* data, int length) {
    recorder* r = static_cast<recorder*>(user);
    // Consecutive pieces are merged, so a transcript does not depend on how the input was split.
    std::string piece = length < 0 ? std::string("NEGATIVE") : std::string(reinterpret_cast<const char*>(data), length);
    if (!r->events.empty() && r->events.back() == '>') {
      r->events.insert(r->events.size() - 1, piece);
    } else {
      r->events += "<" + piece + ">";
    }
    return !r->refuse_data;
  }
  static int on_complete(velk_http_data_processor_oline*, void* user) {
    static_cast<recorder*>(user)->events += "[complete]";
    return 1;
  }
  static void on_closed(velk_http_data_processor_oline*, void* user) {
    static_cast<recorder*>(user)->events += "[closed]";
  }
  void attach(velk_http_data_processor_oline& e) {
    e.user = this;
    e.message_received = on_message;
    e.content_data_received = on_data;
    e.message_complete = on_complete;
    e.connection_closed = on_closed;
  }
};

}  // namespace http_test

#endif
