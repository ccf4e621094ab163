// Server side of the TLS set-up: loads a certificate and key into the process-wide
// context, accepts one TLS connection on a loopback port, answers the first line it
// reads with "echo: " and the line, and ends.
//
//   tls_accept_probe CERT_FILE KEY_FILE   (prints "port N" once it listens)
//   tls_accept_probe --static CERT_FILE KEY_FILE   (the same PEM texts given in memory)
#include <arpa/inet.h>
#include <openssl/err.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "velk.h"
#include "velk_log.h"
#include "velk_socket.h"
#include "velk_tls.h"

static std::string slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int main(int argc, char** argv) {
  bool in_memory = argc == 4 && strcmp(argv[1], "--static") == 0;
  if (argc != 3 && !in_memory) {
    fprintf(stderr, "usage: tls_accept_probe [--static] CERT_FILE KEY_FILE\n");
    return 2;
  }
  velk_debug_logfile.open_file("/dev/stderr");
  std::string certificate, key;
  if (in_memory) {
    certificate = slurp(argv[2]);
    key = slurp(argv[3]);
    velk_ssl_set_static_certificate(certificate.c_str());
    velk_ssl_set_static_private_key(key.c_str());
  } else {
    velk_ssl_set_certificate_file(argv[1]);
    velk_ssl_set_private_key_file(argv[2]);
  }
  if (!init_ssl()) return 3;

  velk_network_socket listener, connection;
  struct sockaddr_in address;
  memset(&address, 0, sizeof(address));
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!listener.create(AF_INET, SOCK_STREAM, 0) || !listener.set_reuse_address() ||
      !listener.bind(reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) || !listener.listen())
    return 4;
  socklen_t length = sizeof(address);
  getsockname(listener.fd, reinterpret_cast<struct sockaddr*>(&address), &length);
  printf("port %d\n", ntohs(address.sin_port));
  fflush(stdout);
  if (listener.accept(&connection, nullptr, nullptr) != 1) return 5;

  SSL* ssl = SSL_new(velk_ssl.context);
  SSL_set_fd(ssl, connection.fd);
  int status = 0;
  if (SSL_accept(ssl) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    printf("accept failed: %s\n", text);
    status = 6;
  } else {
    std::string line;
    char c;
    while (SSL_read(ssl, &c, 1) == 1 && c != '\n') line += c;
    std::string reply = "echo: " + line + "\n";
    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    SSL_shutdown(ssl);
    printf("served %s\n", line.c_str());
  }
  SSL_free(ssl);
  connection.close();
  listener.close();
  return status;
}
