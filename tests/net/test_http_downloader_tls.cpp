// The downloader over TLS against openssl s_server on loopback, with certificates made
// for this run: the host name goes out as the server name and is checked against the
// certificate, the handshake keeps the connect's time limit, a slow but steady peer is
// waited for, and a failed attempt leaves the downloader ready for the next one.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <string>

#include "loopback_server.h"
#include "scoped_log.h"
#include "velk_http_downloader.h"
#include "velk_tls.h"

using loopback::file_exists;
using loopback::read_file;
using loopback::seconds_since;

namespace {

// The rest of a line of the child's output that starts with prefix; "" at its end.
std::string read_until(loopback::child& c, const std::string& prefix) {
  std::string line;
  char ch;
  while (read(c.out_fd, &ch, 1) == 1) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
    line.clear();
  }
  return "";
}

int port_after_colon(const std::string& address) {
  size_t colon = address.rfind(':');
  return colon == std::string::npos ? 0 : atoi(address.c_str() + colon + 1);
}

class TlsDownloadTest : public ::testing::Test {
protected:
  // Two self-signed certificates, both trusted: "localhost" and "stranger.test". The
  // server shows the first only to a client that names localhost, so a download succeeds
  // only when the name is sent and matches.
  static void SetUpTestSuite() {
    signal(SIGPIPE, SIG_IGN);
    certs = new loopback::temp_dir;
    for (const char* name : {"localhost", "stranger.test"}) {
      std::string base = *certs / name;
      std::string command = std::string("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=") + name +
                            " -addext subjectAltName=DNS:" + name + " -keyout '" + base + ".key' -out '" + base +
                            ".pem' 2>/dev/null";
      ASSERT_EQ(0, system(command.c_str()));
    }
    std::string chain = *certs / "trusted.pem";
    loopback::write_file(chain, read_file(*certs / "localhost.pem") + read_file(*certs / "stranger.test.pem"));
    velk_ssl_set_certificate_chain_file(chain.c_str());
    ASSERT_EQ(1, init_ssl());
  }
  static void TearDownTestSuite() {
    delete certs;
    certs = nullptr;
  }

  void SetUp() override {
    std::mt19937 bytes(777);
    body.resize(40000);
    for (char& c : body) c = static_cast<char>(bytes());
    loopback::write_file(files / "file.bin", body);
  }

  // s_server answering GET requests with files of the files folder; its port.
  int start_server(loopback::child& server) {
    std::string c = *certs / "";
    std::string command = "cd '" + files.path + "' && exec openssl s_server -accept 127.0.0.1:0 -WWW -cert '" + c +
                          "stranger.test.pem' -key '" + c + "stranger.test.key' -servername localhost -cert2 '" + c +
                          "localhost.pem' -key2 '" + c + "localhost.key'";
    if (!server.start({"sh", "-c", command})) return 0;
    return port_after_colon(read_until(server, "ACCEPT "));
  }

  static loopback::temp_dir* certs;
  loopback::temp_dir files;
  loopback::temp_dir out;
  std::string body;
};

loopback::temp_dir* TlsDownloadTest::certs = nullptr;

TEST_F(TlsDownloadTest, HostNameIsSentAndChecked) {
  loopback::child server;
  int port = start_server(server);
  ASSERT_GT(port, 0);
  velk_http_downloader d;
  ASSERT_EQ(1, d.set_connection("localhost", port, 1));
  std::string file = out / "good.bin";
  EXPECT_EQ(1, d.download("localhost", "/file.bin", file.c_str()));
  EXPECT_TRUE(body == read_file(file));

  // Another name: the certificate shown is trusted but does not carry it.
  for (const char* host : {"stranger.example", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    scoped_log log;
    std::string refused = out / "refused.bin";
    EXPECT_EQ(0, d.download(host, "/file.bin", refused.c_str()));
    EXPECT_FALSE(file_exists(refused));
    EXPECT_NE(std::string::npos, log.text().find("Error in velk_http_downloader::download(), connect failed."));
  }
  // The same downloader goes on working after the refusals.
  unlink(file.c_str());
  EXPECT_EQ(1, d.download("localhost:443", "/file.bin", file.c_str()));
  EXPECT_TRUE(body == read_file(file));
}

// A peer that takes the connection and never answers the handshake: given up at the
// connect's limit, and the next download on the same downloader succeeds.
TEST_F(TlsDownloadTest, SilentPeerIsGivenUpAtTheConnectLimit) {
  int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
  ASSERT_EQ(0, listen(silent, 8));
  socklen_t length = sizeof(a);
  getsockname(silent, reinterpret_cast<sockaddr*>(&a), &length);

  scoped_log log;
  velk_http_downloader d;
  d.wait_ms = 300;
  ASSERT_EQ(1, d.set_connection("127.0.0.1", ntohs(a.sin_port), 1));
  auto start = std::chrono::steady_clock::now();
  std::string file = out / "silent.bin";
  EXPECT_EQ(0, d.download("localhost", "/file.bin", file.c_str()));
  double seconds = seconds_since(start);
  EXPECT_GE(seconds, 0.3);
  EXPECT_LT(seconds, 60.0);  // a hang guard: the silent server never answers
  EXPECT_EQ(VELK_NET_TIMEOUT, d.socket.write_error);
  EXPECT_EQ(VELK_TCP_UNCONNECTED, d.socket.state);
  EXPECT_FALSE(file_exists(file));
  EXPECT_NE(std::string::npos, log.text().find("Error in velk_http_downloader::download(), connect failed."));
  close(silent);

  loopback::child server;
  int port = start_server(server);
  ASSERT_GT(port, 0);
  ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 1));
  EXPECT_EQ(1, d.download("localhost", "/file.bin", file.c_str()));
  EXPECT_TRUE(body == read_file(file));
}

// The server's bytes arrive 256 at a time every 20 ms, so each TLS record comes in many
// pieces and most reads end inside a record with nothing to hand on. That is progress:
// the download succeeds with the usual limits.
TEST_F(TlsDownloadTest, SlowSteadyPeerSucceeds) {
  loopback::child server;
  int port = start_server(server);
  ASSERT_GT(port, 0);
  loopback::child relay;
  ASSERT_TRUE(relay.start({PYTHON3, std::string(SOURCE_DIR) + "/tools/net/slow_relay.py", std::to_string(port),
                           "256", "20"}));
  int relay_port = atoi(relay.read_line().c_str());
  ASSERT_GT(relay_port, 0);

  velk_http_downloader d;
  ASSERT_EQ(1, d.set_connection("127.0.0.1", relay_port, 1));
  std::string file = out / "slow.bin";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, d.download("localhost", "/file.bin", file.c_str()));
  EXPECT_GE(seconds_since(start), 40000.0 / 256 * 0.02);
  EXPECT_TRUE(body == read_file(file));
}

}  // namespace
