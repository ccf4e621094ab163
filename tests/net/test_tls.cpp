// The process-wide TLS set-up with certificates made for the test run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "scoped_log.h"
#include "velk_tcp_socket.h"
#include "velk_tls.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two self-signed certificates with their keys, made once for all tests; they name the
// loopback address, so a client that trusts one can verify a peer that shows it.
class tls_setup : public ::testing::Test {
protected:
  static std::string dir;
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/velk_tls_test.XXXXXX";
    dir = mkdtemp(pattern);
    for (const char* name : {"a", "b"}) {
      std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost "
                            "-addext subjectAltName=IP:127.0.0.1 -days 1 -keyout " +
                            dir + "/" + name + ".key -out " + dir + "/" + name + ".pem 2>/dev/null";
      ASSERT_EQ(system(command.c_str()), 0);
    }
  }
  static void TearDownTestSuite() {
    std::string command = "rm -rf " + dir;
    if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", dir.c_str());
  }
  void TearDown() override {
    velk_ssl_set_certificate_chain_file(nullptr);
    velk_ssl_set_certificate_file(nullptr);
    velk_ssl_set_private_key_file(nullptr);
    extra_desc_free_list(&velk_ssl.extra_chain_files);
    velk_ssl_set_static_certificate(nullptr);
    velk_ssl_set_static_private_key(nullptr);
    velk_ssl_set_configure_hook(nullptr);
    velk_ssl_use_default_ciphers();
  }
  static std::string file(const char* name) { return dir + "/" + name; }
};
std::string tls_setup::dir;

int hook_calls = 0;
void count_hook() { ++hook_calls; }

TEST_F(tls_setup, NothingConfiguredGivesAUsableContext) {
  signal(SIGPIPE, SIG_DFL);
  velk_ssl_set_configure_hook(count_hook);
  scoped_log log(3);
  EXPECT_EQ(init_ssl(), 1);
  EXPECT_EQ(log.text(), "");
  EXPECT_NE(velk_ssl.context, nullptr);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_STREQ(velk_ssl.cipher_list, "HIGH:@STRENGTH:!aNULL");
  struct sigaction current;
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN);

  // A second run replaces the context.
  SSL_CTX* first = velk_ssl.context;
  SSL* live = SSL_new(first);  // a connection keeps its own reference to the old one
  EXPECT_EQ(init_ssl(), 1);
  EXPECT_NE(velk_ssl.context, nullptr);
  SSL_free(live);
}

// A TLS connect to a loopback port that trusts certificate a; the time-out is a hang guard.
int tls_connect(velk_tcp_socket& s, int port) {
  sockaddr_in a{};
  EXPECT_EQ(velk_resolve_host("127.0.0.1", &a), 1);
  s.enable_ssl();
  return s.blocking_connect(&a, port, 60000);
}

// The cipher string is applied to every new connection, after the context was made: a
// server that accepts one TLS 1.2 cipher only refuses a connection whose string lacks it,
// and takes the next one once a setter has put its own string in place.
TEST_F(tls_setup, CipherSettersReachTheNextConnection) {
  const char* only = "ECDHE-RSA-AES256-GCM-SHA384";
  loopback::child server;
  int port = loopback::start_openssl_server(server, file("a.pem"), file("a.key"), {"-tls1_2", "-cipher", only});
  ASSERT_NE(port, 0);
  velk_ssl_set_certificate_chain_file(file("a.pem").c_str());
  ASSERT_EQ(init_ssl(), 1);
  struct {
    void (*setter)();
    const char* list;
  } cases[] = {
      {velk_ssl_use_high_ciphers, "HIGH:@STRENGTH"},
      {velk_ssl_allow_anonymous_ciphers, "aNULL:HIGH:@STRENGTH"},
      {velk_ssl_use_default_ciphers, "HIGH:@STRENGTH:!aNULL"},
  };
  for (const auto& c : cases) {
    velk_ssl.cipher_list = "AES128-SHA";  // not the server's cipher
    {
      scoped_log log(1);
      velk_tcp_socket refused;
      EXPECT_EQ(tls_connect(refused, port), -1) << c.list;
      EXPECT_EQ(refused.write_error, -21);
      refused.close();
    }
    c.setter();
    EXPECT_STREQ(velk_ssl.cipher_list, c.list);
    velk_tcp_socket s;
    ASSERT_EQ(tls_connect(s, port), 1) << c.list;
    EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get_current_cipher(s.ssl)), only);
    s.close();
  }
}

// How a TLS peer in a thread of this process ends the connection after the handshake.
enum class peer_end { garbage, reset, close_notify, plain_close };

// Accepts one connection on a loopback port with its own server context (certificate a),
// completes the handshake, then ends the connection as asked. finish() waits until it has.
class tls_peer {
public:
  int port = 0;
  tls_peer(const std::string& certificate, const std::string& key, peer_end how) {
    context = SSL_CTX_new(TLS_method());
    EXPECT_EQ(SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM), 1);
    listen_fd = loopback::listen_on_loopback(1, &port);
    EXPECT_GE(listen_fd, 0);
    thread = std::thread([this, how] { serve(how); });
  }
  void finish() {
    if (thread.joinable()) thread.join();
  }
  ~tls_peer() {
    finish();
    ::close(listen_fd);
    SSL_CTX_free(context);
  }

private:
  SSL_CTX* context;
  int listen_fd;
  std::thread thread;

  void serve(peer_end how) {
    int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    timeval guard{60, 0};  // a client that never closes must not hang the test
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      char buffer[256];
      linger hard{1, 0};
      switch (how) {
        case peer_end::garbage:  // bytes that are no TLS record, then wait for the client to close
          EXPECT_EQ(::write(fd, "this is no TLS record\r\n", 23), 23);
          while (::read(fd, buffer, sizeof(buffer)) > 0) {
          }
          break;
        case peer_end::reset:
          setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
          break;
        case peer_end::close_notify:
          SSL_shutdown(ssl);
          break;
        case peer_end::plain_close:
          break;
      }
    }
    SSL_free(ssl);
    ::close(fd);
  }
};

// Reads on a TLS connection that the peer ends: an orderly end (close notification, or a
// TCP close without one) gives read_error 0 and no report; bytes that are no TLS record
// or a reset give -21 and the report with the TLS library's text and error code.
TEST_F(tls_setup, ReadFailuresEndTheConnection) {
  velk_ssl_set_certificate_chain_file(file("a.pem").c_str());
  ASSERT_EQ(init_ssl(), 1);
  struct {
    peer_end how;
    int read_error;
    std::string report;
  } cases[] = {
      {peer_end::close_notify, 0, ""},
      {peer_end::plain_close, 0, ""},
      {peer_end::garbage, -21, " - err code 1.\n"},  // SSL_ERROR_SSL
      {peer_end::reset, -21, " - err code 5.\n"},    // SSL_ERROR_SYSCALL
  };
  for (const auto& c : cases) {
    tls_peer peer(file("a.pem"), file("a.key"), c.how);
    velk_tcp_socket s;
    ASSERT_EQ(tls_connect(s, peer.port), 1);
    if (c.how != peer_end::garbage) peer.finish();  // the peer has ended the connection
    scoped_log log(3);
    char buffer[64];
    int result = 0;
    for (int i = 0; i < 100 && result == 0; ++i) result = s.blocking_read(buffer, sizeof(buffer), 60000);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(s.read_error, c.read_error) << static_cast<int>(c.how);
    EXPECT_EQ(s.state, 1);
    EXPECT_EQ(s.socket.fd, -1);
    std::string text = log.text();
    if (c.report.empty()) {
      EXPECT_EQ(text, "");
    } else {
      const std::string first = "Unexpected ssl close in velk_tcp_socket::nonblocking_read().\n";
      EXPECT_EQ(text.substr(0, first.size()), first) << text;
      ASSERT_GE(text.size(), first.size() + c.report.size()) << text;
      EXPECT_EQ(text.substr(text.size() - c.report.size()), c.report) << text;
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
  }
}

// A write on a TLS connection that the peer has reset fails and ends the connection.
// (The other failure report of the write, a clean close, needs SSL_write to see the peer's
// close notification, which this TLS library never reads while writing.)
TEST_F(tls_setup, WriteToAResetPeerEndsTheConnection) {
  velk_ssl_set_certificate_chain_file(file("a.pem").c_str());
  ASSERT_EQ(init_ssl(), 1);
  tls_peer peer(file("a.pem"), file("a.key"), peer_end::reset);
  velk_tcp_socket s;
  ASSERT_EQ(tls_connect(s, peer.port), 1);
  peer.finish();
  scoped_log log(3);
  int result = 0;
  for (int i = 0; i < 1000 && result >= 0; ++i) result = s.blocking_write("data", 4, 60000);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(s.write_error, -21);
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.socket.fd, -1);
  EXPECT_EQ(log.text(), "Unexpected ssl close in velk_tcp_socket::nonblocking_write().\n");
}

TEST_F(tls_setup, FileNamesKeepAtMost511Characters) {
  std::string long_name(600, 'n');
  velk_ssl_set_certificate_file(long_name.c_str());
  EXPECT_EQ(std::string(velk_ssl.certificate_file), long_name.substr(0, 511));
  velk_ssl_set_private_key_file("key.pem");
  EXPECT_STREQ(velk_ssl.private_key_file, "key.pem");
  velk_ssl_set_private_key_file(nullptr);
  EXPECT_STREQ(velk_ssl.private_key_file, "");
  velk_ssl_set_certificate_chain_file(long_name.c_str());
  EXPECT_EQ(strlen(velk_ssl.chain_file), 511u);
}

TEST_F(tls_setup, CertificateAndKeyFilesLoad) {
  velk_ssl_set_certificate_chain_file(file("a.pem").c_str());
  velk_ssl_add_extra_certificate_chain_file(file("b.pem").c_str());
  velk_ssl_set_certificate_file(file("a.pem").c_str());
  velk_ssl_set_private_key_file(file("a.key").c_str());
  scoped_log log(1);
  EXPECT_EQ(init_ssl(), 1);
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(SSL_CTX_check_private_key(velk_ssl.context), 1);
}

TEST_F(tls_setup, ExtraChainFilesLoadNewestFirstAndOnlyWithAChainFile) {
  velk_ssl_add_extra_certificate_chain_file(nullptr);
  EXPECT_EQ(velk_ssl.extra_chain_files, nullptr);
  std::string missing_a = file("missing_a.pem"), missing_b = file("missing_b.pem");
  velk_ssl_add_extra_certificate_chain_file(missing_a.c_str());
  velk_ssl_add_extra_certificate_chain_file(missing_b.c_str());
  {
    scoped_log log(1);
    EXPECT_EQ(init_ssl(), 1);  // no chain file: the extra files are not read at all
    EXPECT_EQ(log.text(), "");
  }
  velk_ssl_set_certificate_chain_file(file("a.pem").c_str());
  scoped_log log(1);
  EXPECT_EQ(init_ssl(), 0);
  std::string text = log.text();
  EXPECT_EQ(text.find("Error in init_ssl(), unable to load server extra certificate chain from file '" + missing_b +
                      "'.\n"),
            0u)
      << text;
  EXPECT_EQ(text.find(missing_a), std::string::npos);
}

TEST_F(tls_setup, FailuresReportTheStepAndTheLibraryText) {
  struct {
    const char* chain;
    const char* certificate;
    const char* key;
    std::string message;
  } cases[] = {
      {"/nonexistent/chain.pem", nullptr, nullptr,
       "Error in init_ssl(), unable to load server certificate chain from file '/nonexistent/chain.pem'."},
      {nullptr, "/nonexistent/cert.pem", nullptr,
       "Error in init_ssl(), unable to load server certificate from file '/nonexistent/cert.pem'."},
      {nullptr, nullptr, "/nonexistent/key.pem",
       "Error in init_ssl(), unable to load server private key from file '/nonexistent/key.pem'."},
  };
  for (const auto& c : cases) {
    velk_ssl_set_certificate_chain_file(c.chain);
    velk_ssl_set_certificate_file(c.certificate);
    velk_ssl_set_private_key_file(c.key);
    scoped_log log(1);
    EXPECT_EQ(init_ssl(), 0);
    EXPECT_NE(velk_ssl.context, nullptr);  // kept, and usable by clients
    std::string text = log.text();
    EXPECT_EQ(text.substr(0, c.message.size() + 1), c.message + "\n");
    std::string second = text.substr(c.message.size() + 1);
    EXPECT_EQ(second.rfind("error:", 0), 0u) << text;  // the library's own text
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 1) << text;
  }
}

TEST_F(tls_setup, StaticPemTexts) {
  std::string certificate = slurp(file("a.pem")), key = slurp(file("a.key")), other_key = slurp(file("b.key"));
  velk_ssl_set_static_certificate(certificate.c_str());
  velk_ssl_set_static_private_key(key.c_str());
  {
    scoped_log log(1);
    EXPECT_EQ(init_ssl(), 1);
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(SSL_CTX_check_private_key(velk_ssl.context), 1);
  }
  struct {
    const char* certificate;
    const char* key;
    const char* message;
  } cases[] = {
      {"not a certificate", nullptr, "Unable to read static certificate.\n"},
      {certificate.c_str(), "not a key", "Unable to read static private key.\n"},
      {certificate.c_str(), other_key.c_str(), "Unable to load static private key.\n"},
  };
  for (const auto& c : cases) {
    velk_ssl_set_static_certificate(c.certificate);
    velk_ssl_set_static_private_key(c.key);
    scoped_log log(1);
    EXPECT_EQ(init_ssl(), 0) << c.message;
    EXPECT_EQ(log.text().rfind(c.message, 0), 0u) << log.text();
  }
}

TEST_F(tls_setup, PasswordCallbackNeedsTheContext) {
  SSL_CTX* saved = velk_ssl.context;
  velk_ssl.context = nullptr;
  {
    scoped_log log(1);
    velk_ssl_set_password_callback(nullptr);
    EXPECT_EQ(log.text(), "Error in velk_ssl_set_password_callback(), no TLS context, run init_ssl() first.\n");
  }
  velk_ssl.context = saved;
  ASSERT_EQ(init_ssl(), 1);
  velk_ssl_set_password_callback(nullptr);
}

TEST(TlsDhGroups, SevenSafePrimesOfExactLengthCachedOnce) {
  BN_CTX* bn = BN_CTX_new();
  for (int bits : {512, 768, 1024, 1536, 2048, 3072, 4096}) {
    scoped_log log(1);
    DH* dh = get_tmp_dh_callback(nullptr, 0, bits);
    ASSERT_NE(dh, nullptr) << bits;
    EXPECT_EQ(get_tmp_dh_callback(nullptr, 0, bits), dh);
    const BIGNUM *p, *q, *g;
    DH_get0_pqg(dh, &p, &q, &g);
    EXPECT_EQ(BN_num_bits(p), static_cast<unsigned>(bits));
    EXPECT_TRUE(BN_is_word(g, 2));
    int prime = 0;
    ASSERT_EQ(BN_primality_test(&prime, p, 20, bn, 0, nullptr), 1);
    EXPECT_EQ(prime, 1) << bits;
    BIGNUM* half = BN_dup(p);
    BN_sub_word(half, 1);
    BN_rshift1(half, half);
    ASSERT_EQ(BN_primality_test(&prime, half, 20, bn, 0, nullptr), 1);
    EXPECT_EQ(prime, 1) << bits << " is not a safe prime";
    BN_free(half);
    if (bits < 1024) {
      char expected[200];
      snprintf(expected, sizeof(expected),
               "Warning in get_tmp_dh_callback(), requested short key length %4d, export 0.\n", bits);
      EXPECT_EQ(log.text(), std::string(expected) + expected);
    } else {
      EXPECT_EQ(log.text(), "");
    }
  }
  BN_CTX_free(bn);

  scoped_log log(1);
  EXPECT_EQ(get_tmp_dh_callback(nullptr, 1, 1000), nullptr);
  EXPECT_EQ(get_tmp_dh_callback(nullptr, 0, 8192), nullptr);
  EXPECT_EQ(log.text(),
            "Warning in get_tmp_dh_callback(), requested short key length 1000, export 1.\n"
            "Warning in get_tmp_dh_callback(), unsupported key length 1000, export 1.\n"
            "Warning in get_tmp_dh_callback(), unsupported key length 8192, export 0.\n");
}

}  // namespace
