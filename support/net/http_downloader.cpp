#include "velk_http_downloader.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

namespace {

const int buffer_size = 8192;
const int wait_ms = 5000;

void report(const char* text, int message_class) { hook_debug_print(text, message_class, VELK_CAT_DOWNLOADER); }

void report_for_file(const char* head, const char* name, const char* tail) {
  velk_fixed_string text;
  text.append(head);
  text.append(name);
  text.append(tail);
  hook_debug_print(text.text, VELK_MSG_ERROR, VELK_CAT_DOWNLOADER);
}

}  // namespace

velk_http_downloader::velk_http_downloader()
    : tls(0),
      port(0),
      file(nullptr),
      expected(-1),
      received(0),
      data_callback(nullptr),
      progress_callback(nullptr),
      user(nullptr),
      max_idle_waits(12),
      min_progress_bytes(1024),
      progress_window_ms(60000),
      max_body(-1),
      response_accepted(0),
      message_done(0),
      body_until_close(0) {
  memset(&addr, 0, sizeof(addr));
}

velk_http_downloader::~velk_http_downloader() { close_file(); }

int velk_http_downloader::set_connection(const char* host, int new_port, int new_tls) {
  if (host == nullptr) {
    report("Error in velk_http_downloader::set_connection(), NULL host name.", VELK_MSG_MISUSE);
    return 0;
  }
  tls = new_tls;
  port = new_port;
  if (velk_resolve_host(host, &addr)) return 1;
  // An unresolved host must never fall back to the all-zero address (the local machine).
  memset(&addr, 0, sizeof(addr));
  return 0;
}

int velk_http_downloader::download(const char* host, const char* path, const char* destination_file) {
  if (host == nullptr) {
    report("Error in velk_http_downloader::download(), NULL host.", VELK_MSG_MISUSE);
    return 0;
  }
  if (path == nullptr) {
    report("Error in velk_http_downloader::download(), NULL path.", VELK_MSG_MISUSE);
    return 0;
  }
  if (destination_file == nullptr) {
    report("Error in velk_http_downloader::download(), NULL destination file name.", VELK_MSG_MISUSE);
    return 0;
  }
  if (data_callback != nullptr) {
    report("Error in velk_http_downloader::download(), attempt to do file based download after setting data "
           "callback.",
           VELK_MSG_MISUSE);
    return 0;
  }
  destination.clear();
  destination.append(destination_file);
  return download(host, path);
}

void velk_http_downloader::close_file() {
  if (file != nullptr) {
    fclose(file);
    file = nullptr;
  }
}

void velk_http_downloader::remove_partial_file() {
  close_file();
  // Only a file this download opened is removed; a refused response leaves any old file alone.
  if (data_callback == nullptr && response_accepted && destination.length > 0) unlink(destination.text);
}

int velk_http_downloader::download(const char* host, const char* path) {
  if (destination.length == 0 && data_callback == nullptr) {
    report("Error in velk_http_downloader::download(), NULL destination file name and NULL download data callback.",
           VELK_MSG_MISUSE);
    return 0;
  }
  if (host == nullptr || path == nullptr) {
    report(host == nullptr ? "Error in velk_http_downloader::download(), NULL host."
                           : "Error in velk_http_downloader::download(), NULL path.",
           VELK_MSG_MISUSE);
    return 0;
  }
  if (tls)
    socket.enable_ssl();
  else
    socket.disable_ssl();
  response_accepted = message_done = body_until_close = 0;
  if (addr.sin_family != AF_INET || socket.blocking_connect(&addr, port, wait_ms) <= 0) {
    report("Error in velk_http_downloader::download(), connect failed.", VELK_MSG_PROTOCOL);
    return 0;
  }

  velk_http_data_processor_oline engine;
  engine.user = this;
  engine.connection_closed = callback_connection_closed;
  engine.message_received = callback_message_received;
  engine.message_complete = callback_message_complete;
  engine.content_data_received = callback_content_data_received;
  engine.content_body_get_tx_data = callback_content_body_get_tx_data;
  engine.request_close = 1;

  if (!engine.start_http_GET(host, path)) {
    report("Error in velk_http_downloader::download(), unable to start HTTP GET?", VELK_MSG_ERROR);
    socket.close();
    return 0;
  }

  char buffer[buffer_size];
  int idle = 0;
  while (socket.get_state() == VELK_TCP_CONNECTED) {
    int n = engine.get_tx_data(buffer, buffer_size);
    if (n == 0) break;
    if (n < 0 || n > buffer_size) {
      report("Error in velk_http_downloader::download(), unable to start HTTP GET?", VELK_MSG_ERROR);
      socket.close();
      return 0;
    }
    int done = 0;
    while (done < n) {
      int w = socket.blocking_write(buffer + done, n - done, wait_ms);
      if (w < 0) {
        report("Error in velk_http_downloader::download(), blocking write failed.", VELK_MSG_ERROR);
        socket.close();
        return 0;
      }
      if (w == 0) {
        if (++idle >= max_idle_waits) {
          report("Error in velk_http_downloader::download(), no progress for too long.  Giving up.", VELK_MSG_ERROR);
          socket.close();
          return 0;
        }
        continue;
      }
      idle = 0;
      done += w > n - done ? n - done : w;
    }
  }

  int closed_by_server = 0;
  idle = 0;
  while (socket.get_state() != VELK_TCP_UNCONNECTED) {
    int r = socket.blocking_read(buffer, buffer_size, wait_ms);
    if (r == 0) {
      if (++idle >= max_idle_waits) {
        report("Error in velk_http_downloader::download(), no progress for too long.  Giving up.", VELK_MSG_ERROR);
        socket.close();
        remove_partial_file();
        return 0;
      }
      continue;
    }
    idle = 0;
    if (r > 0) {
      if (r > buffer_size) r = buffer_size;
      int a = engine.add_incoming_data(reinterpret_cast<const unsigned char*>(buffer), r);
      if (a > 0) continue;
      if (a == 0) break;
      report("Error in velk_http_downloader::download(), http data fetch failed.", VELK_MSG_ERROR);
      socket.close();
      close_file();
      return 0;
    }
    if (socket.read_error == 0) {
      closed_by_server = 1;
      break;
    }
    if (data_callback != nullptr) {
      report(received == expected ? "Error in velk_http_downloader::download(), blocking read failed but all data "
                                    "received."
                                  : "Error in velk_http_downloader::download(), blocking read failed, not all "
                                    "bytes read.",
             VELK_MSG_ERROR);
      socket.close();
      return 0;
    }
    socket.close();
    if (received == expected) {
      report("Error in velk_http_downloader::download(), blocking read failed but file seems ok.  Keeping file.",
             VELK_MSG_ERROR);
      close_file();
    } else {
      report("Error in velk_http_downloader::download(), blocking read failed, unknown file state.  Deleting file.",
             VELK_MSG_ERROR);
      remove_partial_file();
    }
    return 0;
  }
  socket.close();

  // Complete only when the engine saw the end of a 200 response, or when a body without
  // length or chunked coding ran until the server closed the connection.
  if (response_accepted && (message_done || (closed_by_server && body_until_close))) {
    close_file();
    return 1;
  }
  if (response_accepted) {
    report("Error in velk_http_downloader::download(), connection closed before the response was complete.",
           VELK_MSG_ERROR);
    remove_partial_file();
  } else {
    report("Error in velk_http_downloader::download(), http data fetch failed.", VELK_MSG_ERROR);
    close_file();
  }
  return 0;
}

int velk_http_downloader::callback_message_received(velk_http_data_processor_oline* engine, void* user) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  if (self->destination.length == 0 && self->data_callback == nullptr) {
    report("Error in velk_http_downloader::callback_message_received(), NULL destination file name and NULL "
           "download data callback.",
           VELK_MSG_MISUSE);
    return 0;
  }
  self->received = 0;
  self->expected = engine->content_length;
  self->body_until_close = engine->content_length < 0 && !engine->rx_chunked;
  if (engine->status != 200) {
    if (self->data_callback != nullptr)
      report("Warning in velk_http_downloader::callback_message_received(), download failed in callback mode.",
             VELK_MSG_ERROR);
    else
      report_for_file("Warning in velk_http_downloader::callback_message_received(), download failed for file '",
                      self->destination.text, "'.  Aborting download.");
    return 0;
  }
  if (self->data_callback != nullptr) {
    self->response_accepted = 1;
    return 1;
  }
  self->close_file();
  self->file = fopen(self->destination.text, "wb");
  if (self->file == nullptr) {
    report_for_file("Warning in velk_http_downloader::callback_message_received(), unable to open output file '",
                    self->destination.text, "'.  Aborting download.");
    return 0;
  }
  self->response_accepted = 1;
  return 1;
}

int velk_http_downloader::callback_content_data_received(velk_http_data_processor_oline*, void* user,
                                                         const unsigned char* data, int length) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  if (length < 1) return 0;
  if (length > INT_MAX - self->received) {
    report("Error in velk_http_downloader::callback_content_data_received(), body too large.", VELK_MSG_ERROR);
    return 0;
  }
  if (self->received == 0 && self->progress_callback != nullptr) self->progress_callback(self->user, 0, self->expected);
  if (self->data_callback != nullptr) {
    int r = self->data_callback(self->user, data, length);
    self->received += length;
    if (self->progress_callback != nullptr) self->progress_callback(self->user, self->received, self->expected);
    return r;
  }
  if (self->file == nullptr) {
    report("Warning in velk_http_downloader::callback_content_data_received(), attempt to download data via "
           "callback, only no callback set.",
           VELK_MSG_ERROR);
    return 0;
  }
  if (fwrite(data, 1, static_cast<size_t>(length), self->file) != static_cast<size_t>(length)) {
    report("Warning in velk_http_downloader::callback_content_data_received(), unable to write all data to disk.  "
           "Bailing.",
           VELK_MSG_ERROR);
    return 0;
  }
  self->received += length;
  if (self->progress_callback != nullptr) self->progress_callback(self->user, self->received, self->expected);
  return 1;
}

int velk_http_downloader::callback_message_complete(velk_http_data_processor_oline*, void* user) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  self->close_file();
  self->message_done = 1;
  return 1;
}

void velk_http_downloader::callback_connection_closed(velk_http_data_processor_oline*, void* user) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  // The engine's close step runs only after a response whose end it knows.
  if (self->response_accepted) self->message_done = 1;
  self->socket.close();
}

int velk_http_downloader::callback_content_body_get_tx_data(velk_http_data_processor_oline*, void*, char*, int) {
  report("Error in velk_http_downloader::callback_content_body_get_tx_data(), this callback should never be invoked.",
         VELK_MSG_MISUSE);
  return -1;
}
