// Connects with a velk_tcp_socket, sends each message as a line and prints the line
// that comes back; with --until-close the last message gets no reply: the probe reads
// until the peer ends the connection.
//
//   tcp_probe [--tls] [--ca FILE] [--host NAME] [--timeout MS] [--until-close] [--stepwise] HOST PORT [MESSAGE...]
//
// --stepwise connects without blocking: start_nonblocking_connect, then continue_connect
// until the connect and handshake are done (it prints "steps N" with the number of
// continue_connect calls that found them still under way).
// Prints "connect R state S write_error E", "reply TEXT" per message and, at the end,
// "closed read_error E state S". The library's reports go to standard error.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "velk.h"
#include "velk_log.h"
#include "velk_tcp_socket.h"
#include "velk_tls.h"

static double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// blocking_read until data or the end; 0 from a read only means "nothing yet" (a TLS
// record without data gives it too), so the probe's own deadline decides the time-out.
static int read_some(velk_tcp_socket* connection, char* buffer, int size, int timeout) {
  double deadline = now() + timeout / 1000.0;
  for (;;) {
    int n = connection->blocking_read(buffer, size, timeout);
    if (n != 0 || now() > deadline) return n;
  }
}

int main(int argc, char** argv) {
  bool tls = false, until_close = false, stepwise = false;
  const char* ca = nullptr;
  const char* host_name = nullptr;
  int timeout = 5000;
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
    if (strcmp(argv[i], "--tls") == 0) tls = true;
    else if (strcmp(argv[i], "--until-close") == 0) until_close = true;
    else if (strcmp(argv[i], "--stepwise") == 0) stepwise = true;
    else if (strcmp(argv[i], "--ca") == 0 && i + 1 < argc) ca = argv[++i];
    else if (strcmp(argv[i], "--host") == 0 && i + 1 < argc) host_name = argv[++i];
    else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = atoi(argv[++i]);
    else {
      fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i < 2) {
    fprintf(stderr, "usage: tcp_probe [options] HOST PORT [MESSAGE...]\n");
    return 2;
  }
  velk_log_level = 3;
  velk_debug_logfile.open_file("/dev/stderr");
  if (ca != nullptr) velk_ssl_set_certificate_chain_file(ca);
  if (!init_ssl()) return 3;

  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  if (!velk_resolve_host(argv[i], &address)) {
    printf("resolve failed\n");
    return 1;
  }
  velk_tcp_socket connection;
  if (tls) connection.enable_ssl();
  if (host_name != nullptr) connection.set_tls_host_name(host_name);
  int result;
  if (stepwise) {
    result = connection.start_nonblocking_connect(&address, atoi(argv[i + 1]));
    int steps = 0;
    double deadline = now() + timeout / 1000.0;
    while (result == 0 && now() < deadline) {
      usleep(1000);
      result = connection.continue_connect();
      if (result == 0) ++steps;
    }
    printf("steps %d\n", steps);
  } else {
    result = connection.blocking_connect(&address, atoi(argv[i + 1]), timeout);
  }
  printf("connect %d state %d write_error %d\n", result, connection.state, connection.write_error);
  fflush(stdout);
  if (result != 1) {
    connection.close();
    return 1;
  }
  for (int m = i + 2; m < argc; ++m) {
    std::string line = std::string(argv[m]) + "\n";
    int sent = 0;
    while (sent < static_cast<int>(line.size())) {
      int n = connection.blocking_write(line.data() + sent, static_cast<int>(line.size()) - sent, timeout);
      if (n < 0) {
        printf("write failed write_error %d\n", connection.write_error);
        return 1;
      }
      sent += n;
    }
    if (until_close && m == argc - 1) break;
    std::string reply;
    while (reply.empty() || reply.back() != '\n') {
      char c;
      int n = read_some(&connection, &c, 1, timeout);
      if (n < 0) {
        printf("read failed read_error %d\n", connection.read_error);
        return 1;
      }
      if (n == 0) {
        printf("read timed out\n");
        connection.close();
        return 1;
      }
      reply += c;
    }
    reply.pop_back();
    printf("reply %s\n", reply.c_str());
    fflush(stdout);
  }
  if (until_close) {
    char buffer[4096];
    int n;
    do {
      n = read_some(&connection, buffer, sizeof(buffer), timeout);
    } while (n > 0);
    if (n == 0) {
      printf("read timed out\n");
      connection.close();
      return 1;
    }
    printf("closed read_error %d state %d\n", connection.read_error, connection.state);
  }
  connection.close();
  return 0;
}
