/*
 * Fetches one resource with an HTTP GET, over plain TCP or TLS, and hands the body either to a
 * file or to a data callback. set_connection resolves the host once; download then connects and
 * lets an HTTP engine build the request and parse the response. The engine's callbacks (response
 * received, body data, message complete, connection closed) set the shared flags
 * response_accepted, message_done and body_until_close, which decide whether download succeeds.
 * Two limits end a stalled transfer: an idle time in which no bytes move, and a minimum byte count
 * per time window. In file mode, a failure after a response was accepted deletes the partial file.
 */
#include "velk_http_downloader.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <new>

namespace {

// One read takes up to this much; a large read keeps the system calls per byte few.
const int receive_size = 262144;
// Body pieces are handed on (to the data callback, the file and the progress callback)
// at most this large.
const int piece_size = 8192;
// The output file's stdio buffer: the disk sees writes of this size at aligned offsets.
const size_t file_buffer_size = 1 << 20;

void report(const char* text, int message_class) { hook_debug_print(text, message_class, VELK_CAT_DOWNLOADER); }

void report_for_file(const char* head, const char* name, const char* tail) {
  velk_fixed_string text;
  text.append(head);
  text.append(name);
  text.append(tail);
  hook_debug_print(text.text, VELK_MSG_ERROR, VELK_CAT_DOWNLOADER);
}

void report_figure(const char* format, int figure) {
  char text[256];
  snprintf(text, sizeof(text), format, figure);
  report(text, VELK_MSG_ERROR);
}

}  // namespace

// expected -1 marks an unknown length and max_body -1 sets no body limit. The defaults give an
// idle limit of 12 waits of 5000 ms (60000 ms) and a floor of 1024 bytes per 60000 ms.
velk_http_downloader::velk_http_downloader()
    : tls(0),
      port(0),
      file(nullptr),
      expected(-1),
      received(0),
      data_callback(nullptr),
      progress_callback(nullptr),
      user(nullptr),
      wait_ms(5000),
      max_idle_waits(12),
      min_progress_bytes(1024),
      progress_window_ms(60000),
      max_body(-1),
      response_accepted(0),
      message_done(0),
      body_until_close(0),
      file_buffer(nullptr) {
  memset(&addr, 0, sizeof(addr));
}

velk_http_downloader::~velk_http_downloader() { close_file(); }

// Port and TLS choice are stored even when resolution fails. The zeroed address then has no
// AF_INET family, so download refuses to connect.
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

// File form of download: it is refused while a data callback is set, because only one target is
// used. It stores the file name and runs the two-argument download.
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

// Opens the destination with "wb", which truncates any file already there. The large stdio buffer
// is optional: if malloc or setvbuf fails, the file keeps stdio's default buffering and the open
// still succeeds.
int velk_http_downloader::open_file() {
  file = fopen(destination.text, "wb");
  if (file == nullptr) return 0;
  file_buffer = static_cast<char*>(malloc(file_buffer_size));
  if (file_buffer != nullptr && setvbuf(file, file_buffer, _IOFBF, file_buffer_size) != 0) {
    free(file_buffer);
    file_buffer = nullptr;
  }
  return 1;
}

// Closes the output file; 0 when the last buffered bytes could not be written or the
// close failed (a full disk often shows only here).
int velk_http_downloader::close_file() {
  if (file == nullptr) return 1;
  int closed = fclose(file) == 0;
  file = nullptr;
  // The buffer is freed only after fclose, because stdio uses it while flushing.
  free(file_buffer);
  file_buffer = nullptr;
  if (!closed)
    report_for_file("Error in velk_http_downloader::close_file(), unable to write all data to disk for file '",
                    destination.text, "'.");
  return closed;
}

void velk_http_downloader::remove_partial_file() {
  close_file();
  // Only a file this download opened is removed; a refused response leaves any old file alone.
  if (data_callback == nullptr && response_accepted && destination.length > 0) unlink(destination.text);
}

// Always returns 0, so a caller can return its result directly.
int velk_http_downloader::fail_download(const char* text) {
  if (text != nullptr) report(text, VELK_MSG_ERROR);
  socket.close();
  remove_partial_file();
  return 0;
}

// A target is required, either a file name or a data callback. The receive buffer is allocated per
// call and released on every return by the unique_ptr.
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
  std::unique_ptr<char[]> receive_buffer(new (std::nothrow) char[receive_size]);
  if (!receive_buffer) {
    report("Error in velk_http_downloader::download(), unable to allocate the receive buffer.", VELK_MSG_RESOURCE);
    return 0;
  }
  char* buffer = receive_buffer.get();
  // Any earlier connection is closed first, so the TLS settings and the connect start from an
  // unconnected socket.
  if (socket.state != VELK_TCP_UNCONNECTED || socket.socket.fd != -1) socket.close();
  if (tls) {
    socket.enable_ssl();
    // The server name sent and checked is the Host: value without a port.
    velk_fixed_string name;
    // For example, "host:8443" gives the name "host".
    for (const char* p = host; *p != '\0' && *p != ':'; ++p) name.add_char(*p);
    socket.set_tls_host_name(name.text);
  } else {
    socket.disable_ssl();
  }
  // Flags are reset so that a reused downloader does not carry over the previous response.
  response_accepted = message_done = body_until_close = 0;
  if (addr.sin_family != AF_INET || socket.blocking_connect(&addr, port, wait_ms) <= 0) {
    report("Error in velk_http_downloader::download(), connect failed.", VELK_MSG_PROTOCOL);
    // A failed connect or handshake may leave the socket open; the next download starts clean.
    socket.close();
    return 0;
  }

  // The engine lives only for this call; each callback gets this downloader back through user.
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

  // Idle time counts from the last byte that moved.
  long long idle_limit = static_cast<long long>(max_idle_waits) * (wait_ms > 0 ? wait_ms : 0);
  long long last_progress = velk_network_clock_ms();
  // Send phase: the engine hands out request bytes until it returns 0. Each chunk is written
  // completely, and writes that move nothing are retried until the idle limit passes.
  while (socket.get_state() == VELK_TCP_CONNECTED) {
    int n = engine.get_tx_data(buffer, receive_size);
    if (n == 0) break;
    if (n < 0 || n > receive_size) {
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
      long long now = velk_network_clock_ms();
      if (w == 0) {
        if (now - last_progress > idle_limit)
          return fail_download("Error in velk_http_downloader::download(), no progress for too long.  Giving up.");
        continue;
      }
      last_progress = now;
      // The clamp keeps a write that reports more than was asked from pushing done past n.
      done += w > n - done ? n - done : w;
    }
  }

  // The floor check applies only when both settings are positive. At the end of each window the
  // bytes received in it must reach min_progress_bytes: with 1024 required and 800 received the
  // download fails; otherwise a new window starts at now.
  int floor_on = min_progress_bytes > 0 && progress_window_ms > 0;
  long long now = velk_network_clock_ms();
  long long seen = socket.received_bytes();
  long long window_start_bytes = seen;
  long long window_end = now + progress_window_ms;
  last_progress = now;
  int closed_by_server = 0;
  while (socket.get_state() != VELK_TCP_UNCONNECTED) {
    if (now - last_progress > idle_limit)
      return fail_download("Error in velk_http_downloader::download(), no progress for too long.  Giving up.");
    if (floor_on && now > window_end) {
      if (seen - window_start_bytes < min_progress_bytes) {
        char text[256];
        snprintf(text, sizeof(text),
                 "Error in velk_http_downloader::download(), fewer than %d bytes arrived in %d ms.  Giving up.",
                 min_progress_bytes, progress_window_ms);
        return fail_download(text);
      }
      window_start_bytes = seen;
      window_end = now + progress_window_ms;
    }
    // Wait no longer than the next limit that can end the download.
    long long wait = wait_ms;
    // For example, wait_ms 5000 with the idle deadline 1200 ms away waits 1200 ms; the wait is
    // never below 1 ms.
    if (last_progress + idle_limit - now < wait) wait = last_progress + idle_limit - now;
    if (floor_on && window_end - now < wait) wait = window_end - now;
    if (wait < 1) wait = 1;
    // Data already there is taken without a wait.
    int r = socket.nonblocking_read(buffer, receive_size);
    if (r == 0) r = socket.blocking_read(buffer, receive_size, static_cast<int>(wait));
    now = velk_network_clock_ms();
    // Progress is read from the socket's received byte count, not from r, so any increase there
    // resets the idle clock.
    long long total = socket.received_bytes();
    if (total > seen) {
      seen = total;
      last_progress = now;
    }
    // A read that timed out just loops, so the limits are checked again.
    if (r == 0) continue;
    if (r > 0) {
      if (r > receive_size) r = receive_size;
      // Positive means keep reading, 0 means the engine is finished and the loop ends, and
      // negative means failure.
      int a = engine.add_incoming_data(reinterpret_cast<const unsigned char*>(buffer), r);
      if (a > 0) continue;
      if (a == 0) break;
      return fail_download("Error in velk_http_downloader::download(), http data fetch failed.");
    }
    // A failed read with read_error 0 counts as the server closing the connection. That is a
    // success only for a body that runs until close.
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
    // In file mode, a file whose received count equals expected is kept, although the call still
    // returns 0. If closing it fails, it is removed.
    if (received == expected) {
      report("Error in velk_http_downloader::download(), blocking read failed but file seems ok.  Keeping file.",
             VELK_MSG_ERROR);
      if (!close_file()) remove_partial_file();
      return 0;
    }
    return fail_download(
        "Error in velk_http_downloader::download(), blocking read failed, unknown file state.  Deleting file.");
  }
  socket.close();

  // Complete only when the engine saw the end of a 200 response, or when a body without
  // length or chunked coding ran until the server closed the connection.
  if (response_accepted && (message_done || (closed_by_server && body_until_close))) {
    // A failed close means data did not reach the disk, so fail_download removes the file.
    if (close_file()) return 1;
    return fail_download(nullptr);
  }
  if (response_accepted)
    return fail_download(
        "Error in velk_http_downloader::download(), connection closed before the response was complete.");
  // Nothing was accepted, so no file of this download exists to remove; only the file is closed.
  report("Error in velk_http_downloader::download(), http data fetch failed.", VELK_MSG_ERROR);
  close_file();
  return 0;
}

// Runs when the response headers arrive; returning 0 refuses the response. The checks run in
// order: status 200, then the announced length against max_body (an unknown length of -1 passes),
// then, in file mode, opening the file. body_until_close marks a response with neither a length
// nor chunked coding.
int velk_http_downloader::callback_message_received(velk_http_data_processor_oline* engine, void* user) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  if (self->destination.length == 0 && self->data_callback == nullptr) {
    report("Error in velk_http_downloader::callback_message_received(), NULL destination file name and NULL "
           "download data callback.",
           VELK_MSG_MISUSE);
    return 0;
  }
  // One download takes exactly one response.
  if (self->response_accepted || self->message_done) return 0;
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
  if (self->max_body >= 0 && engine->content_length > self->max_body) {
    report_figure("Error in velk_http_downloader::callback_message_received(), the announced body is larger than "
                  "%d bytes.  Aborting download.",
                  self->max_body);
    return 0;
  }
  if (self->data_callback != nullptr) {
    self->response_accepted = 1;
    return 1;
  }
  // Any file left open is closed before the destination is reopened.
  self->close_file();
  if (!self->open_file()) {
    report_for_file("Warning in velk_http_downloader::callback_message_received(), unable to open output file '",
                    self->destination.text, "'.  Aborting download.");
    return 0;
  }
  self->response_accepted = 1;
  return 1;
}

// Refuses data that would overflow received or exceed max_body. With max_body 10000 and received
// 9000, a block of 1500 is refused because only 1000 bytes remain. Progress 0 is reported before
// the first data.
int velk_http_downloader::callback_content_data_received(velk_http_data_processor_oline*, void* user,
                                                         const unsigned char* data, int length) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  if (length < 1) return 0;
  if (length > INT_MAX - self->received) {
    report("Error in velk_http_downloader::callback_content_data_received(), body too large.", VELK_MSG_ERROR);
    return 0;
  }
  if (self->max_body >= 0 && length > self->max_body - self->received) {
    report_figure("Error in velk_http_downloader::callback_content_data_received(), the body is larger than %d "
                  "bytes.  Aborting download.",
                  self->max_body);
    return 0;
  }
  if (self->received == 0 && self->progress_callback != nullptr) self->progress_callback(self->user, 0, self->expected);
  if (self->data_callback == nullptr) {
    if (self->file == nullptr) {
      report("Warning in velk_http_downloader::callback_content_data_received(), attempt to download data via "
             "callback, only no callback set.",
             VELK_MSG_ERROR);
      return 0;
    }
    // The file takes the block in one write; progress is still reported piece by piece.
    if (fwrite(data, 1, static_cast<size_t>(length), self->file) != static_cast<size_t>(length)) {
      report("Warning in velk_http_downloader::callback_content_data_received(), unable to write all data to "
             "disk.  Bailing.",
             VELK_MSG_ERROR);
      return 0;
    }
  }
  // Pieces of at most piece_size bytes, each counted and reported whatever the data
  // callback answers; its 0 ends the download after the report.
  for (int offset = 0; offset < length; offset += piece_size) {
    // For example, a block of 20000 goes out as 8192, 8192 and 3616 bytes, with a progress report
    // after each piece.
    int n = length - offset < piece_size ? length - offset : piece_size;
    int r = self->data_callback != nullptr ? self->data_callback(self->user, data + offset, n) : 1;
    self->received += n;
    if (self->progress_callback != nullptr) self->progress_callback(self->user, self->received, self->expected);
    if (r == 0) return 0;
  }
  return 1;
}

// The file is closed first. If that fails, message_done stays 0, so download does not report
// success.
int velk_http_downloader::callback_message_complete(velk_http_data_processor_oline* engine, void* user) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  if (!self->close_file()) return 0;
  self->message_done = 1;
  // Whatever the server sends after the response is dropped unread: it never reaches
  // the file or the data callback.
  engine->discard_input = 1;
  return 1;
}

// Closing the socket ends the read loop in download.
void velk_http_downloader::callback_connection_closed(velk_http_data_processor_oline*, void* user) {
  velk_http_downloader* self = static_cast<velk_http_downloader*>(user);
  // The engine's close step runs only after a response whose end it knows.
  if (self->response_accepted) self->message_done = 1;
  self->socket.close();
}

// A GET sends no body; -1 refuses the request for body data.
int velk_http_downloader::callback_content_body_get_tx_data(velk_http_data_processor_oline*, void*, char*, int) {
  report("Error in velk_http_downloader::callback_content_body_get_tx_data(), this callback should never be invoked.",
         VELK_MSG_MISUSE);
  return -1;
}
