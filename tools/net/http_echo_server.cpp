// Test server on 127.0.0.1 built on the HTTP message engine over plain POSIX sockets.
// Every request is answered with a text naming its method, host, path, query and body
// size; the path "chunked" answers in chunked coding, "open" with a body that ends when the
// connection closes, "big" with 20000 bytes.
// Usage: http_echo_server <port file> [connections to serve, default 100]
// The chosen port is written to the port file once the server listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velk_http.h"
#include "velk_words.h"

namespace {

// Per-connection state that the engine's callbacks share through e.user: reply is the text being
// sent, reply_at is how much of it has been handed out, body_bytes counts the request body, and
// closed is set once the engine reports the connection closed.
struct connection {
  std::string reply;
  size_t reply_at = 0;
  long long body_bytes = 0;
  int closed = 0;
};

// Copies up to max bytes of the rest of the reply and advances reply_at; returns -1 once it has
// all been handed out. With max 8192, the 20000-byte "big" reply comes out as 8192, 8192, 3616,
// then -1.
int give_reply(velk_http_data_processor_oline*, void* user, char* buffer, int max) {
  connection* c = static_cast<connection*>(user);
  if (c->reply_at >= c->reply.size()) return -1;
  size_t n = c->reply.size() - c->reply_at;
  if (n > static_cast<size_t>(max)) n = max;
  memcpy(buffer, c->reply.data() + c->reply_at, n);
  c->reply_at += n;
  return static_cast<int>(n);
}

// Resets the body count whenever the engine reports a message, so a later request on the same
// connection does not add to an earlier one's count.
int on_message(velk_http_data_processor_oline*, void* user) {
  static_cast<connection*>(user)->body_bytes = 0;
  return 1;
}

int on_data(velk_http_data_processor_oline*, void* user, const unsigned char*, int length) {
  static_cast<connection*>(user)->body_bytes += length;
  return 1;
}

int on_complete(velk_http_data_processor_oline* e, void* user) {
  connection* c = static_cast<connection*>(user);
  // A new reply must start from its first byte, since reply_at still points past the end of the
  // previous one.
  c->reply_at = 0;
  if (words_equal(e->path, "big")) {
    c->reply.assign(20000, 'b');
  } else {
    c->reply = std::string("method=") + e->method + " host=" + e->host + " path=" + e->path + " query=" + e->query +
               " version=" + std::to_string(e->version) + " body=" + std::to_string(c->body_bytes) + "\n";
  }
  int chunked = words_equal(e->path, "chunked");
  int open = words_equal(e->path, "open");
  e->allow_chunked_tx = chunked;
  e->content_body_get_tx_data = give_reply;
  // "chunked" and "open" pass -1 instead of the reply size, so the header carries no fixed length;
  // every other path gives the exact byte count.
  e->send_response(200, VELK_HTTP_TEXT_PLAIN, chunked || open ? -1 : static_cast<int>(c->reply.size()), "OK");
  return 1;
}

void on_closed(velk_http_data_processor_oline*, void* user) { static_cast<connection*>(user)->closed = 1; }

// Loops over partial writes and returns 0 on any error or zero-length write.
int write_all(int fd, const char* data, int length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n <= 0) return 0;
    data += n;
    length -= static_cast<int>(n);
  }
  return 1;
}

void serve(int fd) {
  connection c;
  velk_http_data_processor_oline e;
  e.user = &c;
  e.message_received = on_message;
  e.content_data_received = on_data;
  e.message_complete = on_complete;
  e.connection_closed = on_closed;
  unsigned char in[8192];
  char out[8192];
  for (;;) {
    int n;
    // Drains everything the engine has queued before reading again, so replies go out before the
    // next request is read.
    while ((n = e.get_tx_data(out, sizeof(out))) > 0)
      if (!write_all(fd, out, n)) return;
    if (n < 0 || c.closed) return;
    ssize_t got = ::read(fd, in, sizeof(in));
    if (got <= 0) return;
    // When the input is rejected, output the engine still holds is flushed without checking for
    // write failures, and then the connection ends.
    if (e.add_incoming_data(in, static_cast<int>(got)) < 0) {
      while ((n = e.get_tx_data(out, sizeof(out))) > 0) write_all(fd, out, n);
      return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <port file> [connections]\n", argv[0]);
    return 2;
  }
  // With SIGPIPE ignored, writing to a peer that has gone away makes write fail and serve return
  // instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  int connections = argc > 2 ? atoi(argv[2]) : 100;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads the chosen one back.
  address.sin_port = 0;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(listener, 8) != 0) {
    perror("listen");
    return 1;
  }
  socklen_t length = sizeof(address);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // Writing to a ".tmp" file and renaming it means a reader waiting for the port file never sees
  // it half written.
  std::string temporary = std::string(argv[1]) + ".tmp";
  FILE* port_file = fopen(temporary.c_str(), "w");
  if (port_file == nullptr) return 1;
  fprintf(port_file, "%d\n", ntohs(address.sin_port));
  fclose(port_file);
  rename(temporary.c_str(), argv[1]);
  // Connections are served one at a time, and a failed accept still counts toward the limit.
  for (int i = 0; i < connections; ++i) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    serve(fd);
    close(fd);
  }
  close(listener);
  return 0;
}
