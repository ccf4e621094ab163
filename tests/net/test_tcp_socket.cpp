// The TCP socket's states and error fields against loopback peers made in the test.
// This program never sets up TLS, so the "no context" case runs here.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "scoped_log.h"
#include "velk_tcp_socket.h"

namespace {

struct ignore_sigpipe {
  ignore_sigpipe() { signal(SIGPIPE, SIG_IGN); }
} ignore_sigpipe_at_start;

// A loopback listener with the given backlog that accepts only when asked.
struct listener {
  int fd;
  int port;
  explicit listener(int backlog = 5) {
    fd = loopback::listen_on_loopback(backlog, &port);
    EXPECT_GE(fd, 0);
  }
  int accept_one() { return ::accept(fd, nullptr, nullptr); }
  ~listener() { ::close(fd); }
};

sockaddr_in loopback() {
  sockaddr_in a{};
  EXPECT_EQ(velk_resolve_host("127.0.0.1", &a), 1);
  return a;
}

int closed_port() {
  listener l;
  return l.port;
}

TEST(TcpSocket, PlainConnectReadWriteAndOrderlyClose) {
  listener peer;
  sockaddr_in a = loopback();
  velk_tcp_socket s;
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.blocking_connect(&a, peer.port, 2000), 1);
  EXPECT_EQ(s.state, 8);
  int other = peer.accept_one();
  ASSERT_GE(other, 0);

  char buffer[64];
  EXPECT_EQ(s.nonblocking_read(buffer, sizeof(buffer)), 0);
  EXPECT_EQ(s.read_error, -30);
  EXPECT_EQ(s.blocking_read(buffer, sizeof(buffer), 0), 0);    // polls
  EXPECT_EQ(s.blocking_read(buffer, sizeof(buffer), 100), 0);  // times out
  EXPECT_EQ(s.nonblocking_read(nullptr, 10), 0);
  EXPECT_EQ(s.blocking_read(buffer, 0, 100), 0);
  EXPECT_EQ(s.nonblocking_write(nullptr, 4), 0);
  EXPECT_EQ(s.blocking_write("x", 0, 100), 0);

  EXPECT_EQ(s.blocking_write("hello", 5, 1000), 5);
  EXPECT_EQ(::read(other, buffer, sizeof(buffer)), 5);

  // A time-out of -1 waits without limit: the data comes only after longer than the
  // network layer's ordinary 5000 ms wait, and the read still delivers it.
  const auto delay = std::chrono::milliseconds(6000);
  auto start = std::chrono::steady_clock::now();
  std::thread late_writer([&] {
    std::this_thread::sleep_for(delay);
    EXPECT_EQ(::write(other, "world", 5), 5);
  });
  int got = s.blocking_read(buffer, sizeof(buffer), -1);
  auto waited = std::chrono::steady_clock::now() - start;
  late_writer.join();
  EXPECT_EQ(got, 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_GE(waited, delay);

  // Wrong-state calls change nothing.
  {
    scoped_log log(1);
    EXPECT_EQ(s.enable_ssl(), 0);
    EXPECT_EQ(s.disable_ssl(), 0);
    EXPECT_EQ(s.tls_enabled, 0);
    EXPECT_EQ(log.text(),
              "Error in velk_tcp_socket::enable_ssl(), socket not in unconnected state.\n"
              "Error in velk_tcp_socket::disable_ssl(), socket not in unconnected state.\n");
  }
  EXPECT_EQ(s.start_nonblocking_connect(&a, peer.port), -1);
  EXPECT_EQ(s.write_error, -43);
  EXPECT_EQ(s.continue_connect(), -1);
  EXPECT_EQ(s.write_error, -43);
  EXPECT_EQ(s.state, 8);

  ::close(other);  // orderly close by the peer
  EXPECT_EQ(s.blocking_read(buffer, sizeof(buffer), 1000), -1);
  EXPECT_EQ(s.read_error, 0);
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.socket.fd, -1);

  // Reads and writes on an unconnected socket.
  EXPECT_EQ(s.nonblocking_read(buffer, 4), -1);
  EXPECT_EQ(s.read_error, -44);
  EXPECT_EQ(s.blocking_read(buffer, 4, 0), -1);
  EXPECT_EQ(s.nonblocking_write("x", 1), -1);
  EXPECT_EQ(s.write_error, -44);
  EXPECT_EQ(s.blocking_write("x", 1, 0), -1);
  EXPECT_EQ(s.continue_connect(), -1);
  EXPECT_EQ(s.write_error, -44);
}

TEST(TcpSocket, ResetByPeerEndsTheConnection) {
  listener peer;
  sockaddr_in a = loopback();
  velk_tcp_socket s;
  ASSERT_EQ(s.blocking_connect(&a, peer.port, 2000), 1);
  int other = peer.accept_one();
  linger hard{1, 0};
  setsockopt(other, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  ::close(other);
  char buffer[16];
  EXPECT_EQ(s.blocking_read(buffer, sizeof(buffer), 1000), -1);
  EXPECT_EQ(s.read_error, -21);
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.socket.fd, -1);
}

// On loopback a connect often completes at once; one to a listener whose queue is full
// cannot (the kernel drops its first packet), so it stays under way in state 2.
TEST(TcpSocket, SecondConnectWhileConnectingIsRefused) {
  listener peer(0);
  sockaddr_in a = loopback();
  std::vector<std::unique_ptr<velk_tcp_socket>> fillers;  // take the queue's places
  std::unique_ptr<velk_tcp_socket> s;
  int result = 1;
  for (int i = 0; i < 8 && result == 1; ++i) {
    if (s) fillers.push_back(std::move(s));
    s.reset(new velk_tcp_socket);
    result = s->start_nonblocking_connect(&a, peer.port);
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(s->state, 2);
  EXPECT_EQ(s->write_error, -31);
  int fd = s->socket.fd;
  EXPECT_EQ(s->start_nonblocking_connect(&a, peer.port), -1);
  EXPECT_EQ(s->write_error, -31);
  EXPECT_EQ(s->state, 2);
  EXPECT_EQ(s->socket.fd, fd);  // the connect under way goes on
  s->close();
  for (auto& f : fillers) f->close();
}

TEST(TcpSocket, NonblockingConnectIsAdvancedByGetState) {
  listener peer;
  sockaddr_in a = loopback();
  velk_tcp_socket s;
  int result = s.start_nonblocking_connect(&a, peer.port);
  ASSERT_GE(result, 0);
  // A guard against a hang only: the kernel completes a loopback connect at once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s.get_state() != 8 && std::chrono::steady_clock::now() < deadline) usleep(5000);
  EXPECT_EQ(s.state, 8);
  EXPECT_EQ(ntohs(s.socket.addr.sin_port), peer.port);
  EXPECT_EQ(s.socket.addr.sin_family, AF_INET);
  s.close();
  EXPECT_EQ(s.state, 1);
  EXPECT_EQ(s.socket.fd, -1);
}

TEST(TcpSocket, RefusedConnectIsAFailureNotAConnection) {
  int port = closed_port();
  sockaddr_in a = loopback();
  velk_tcp_socket blocking;
  EXPECT_EQ(blocking.blocking_connect(&a, port, 2000), -1);
  EXPECT_EQ(blocking.write_error, -40);
  EXPECT_EQ(blocking.state, 1);
  EXPECT_EQ(blocking.socket.fd, -1);

  velk_tcp_socket stepwise;
  int result = stepwise.start_nonblocking_connect(&a, port);
  for (int i = 0; i < 200 && result == 0; ++i) {
    usleep(5000);
    result = stepwise.continue_connect();
  }
  EXPECT_LT(result, 0);
  EXPECT_EQ(stepwise.write_error, -40);
  EXPECT_EQ(stepwise.state, 1);
  EXPECT_EQ(stepwise.socket.fd, -1);
}

TEST(TcpSocket, ConnectTimesOutAgainstAFullBacklog) {
  listener peer(0);  // never accepts: after the first connection further ones go unanswered
  sockaddr_in a = loopback();
  velk_tcp_socket first;
  ASSERT_EQ(first.blocking_connect(&a, peer.port, 2000), 1);
  velk_tcp_socket second;
  int result = second.blocking_connect(&a, peer.port, 300);
  if (result == 1) {
    // The kernel took one more into the queue; the next one waits.
    velk_tcp_socket third;
    result = third.blocking_connect(&a, peer.port, 300);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(third.write_error, -41);
    EXPECT_EQ(third.socket.fd, -1);
    EXPECT_EQ(third.state, 1);
    second.close();
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(second.write_error, -41);
    EXPECT_EQ(second.socket.fd, -1);
    EXPECT_EQ(second.state, 1);
  }
  first.close();
}

TEST(TcpSocket, DestructorClosesAForgottenSocket) {
  listener peer;
  sockaddr_in a = loopback();
  int count = velk_open_socket_count;
  scoped_log log(1);
  {
    velk_tcp_socket s;
    ASSERT_EQ(s.blocking_connect(&a, peer.port, 2000), 1);
    EXPECT_EQ(velk_open_socket_count, count + 1);
  }
  EXPECT_EQ(velk_open_socket_count, count);
  EXPECT_EQ(log.text(), "Error in ~velk_tcp_socket(), socket not closed.\n");
}

TEST(TcpSocket, TlsConnectWithoutContextAsksForStartUp) {
  listener peer;
  sockaddr_in a = loopback();
  velk_tcp_socket s;
  EXPECT_EQ(s.enable_ssl(), 1);
  EXPECT_EQ(s.enable_ssl(), 1);
  scoped_log log(1);
  EXPECT_EQ(s.blocking_connect(&a, peer.port, 2000), 0);
  EXPECT_EQ(s.state, 2);
  EXPECT_NE(s.socket.fd, -1);
  EXPECT_EQ(log.text(),
            "Unable to allocate SSL struct in velk_tcp_socket::ssl_try_connect(), did you run velk_ssl_startup()?\n");
  s.close();
  EXPECT_EQ(s.disable_ssl(), 1);
  EXPECT_EQ(s.tls_enabled, 0);
}

// Descriptors at or above FD_SETSIZE cannot be watched with select(2): the connect
// refuses them instead of writing past the descriptor sets. Runs in a child process,
// which fills every descriptor below the limit.
TEST(TcpSocket, DescriptorsBeyondTheSelectLimitAreRefused) {
  listener peer;
  sockaddr_in a = loopback();
  char log_path[] = "/tmp/tcp_fd_limit_XXXXXX";
  int log_fd = mkstemp(log_path);
  ASSERT_GE(log_fd, 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
    int spare = open("/dev/null", O_RDONLY);
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
      if (fcntl(fd, F_GETFD) == -1) dup2(spare, fd);
    }
    velk_debug_logfile.open_file(log_path);
    velk_tcp_socket s;
    int result = s.blocking_connect(&a, peer.port, 1000);
    _exit(result == -1 && s.write_error == -13 && s.state == 1 && s.socket.fd == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char text[512] = {};
  EXPECT_GT(::read(log_fd, text, sizeof(text) - 1), 0);
  EXPECT_NE(std::string(text).find("Error in velk_tcp_socket::start_nonblocking_connect(), descriptor "),
            std::string::npos)
      << text;
  ::close(log_fd);
  unlink(log_path);
}

TEST(HostNames, DottedIpv4Texts) {
  struct {
    const char* text;
    int dotted;
  } cases[] = {
      {"10.0.0.1", 1},      {"127.0.0.1", 1},  {"255.255.255.255", 1}, {"0.0.0.0", 1},  {"010.0.0.1", 1},
      {"1.2.3", 0},         {"1.2.3.4.5", 0},  {"256.1.1.1", 0},       {"1.256.1.1", 0}, {"+1.2.3.4", 0},
      {"-1.2.3.4", 0},      {" 1.2.3.4", 0},   {"1.2.3.4 ", 0},        {"1.2.3.", 0},    {"1..2.3", 0},
      {"localhost", 0},     {"", 0},           {"1.2.3.4a", 0},        {"0001.0002.0003.0004", 0},
      {"001.002.003.004", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(velk_is_dotted_ipv4(c.text), c.dotted) << c.text;
  EXPECT_EQ(velk_is_dotted_ipv4(nullptr), 0);
}

TEST(HostNames, ResolveFillsOnlyFamilyAndAddress) {
  sockaddr_in a;
  memset(&a, 0xAB, sizeof(a));
  ASSERT_EQ(velk_resolve_host("127.0.0.1", &a), 1);
  EXPECT_EQ(a.sin_family, AF_INET);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(a.sin_port, 0xABAB);

  // Leading zeros are decimal, as the dotted check reads them.
  ASSERT_EQ(velk_resolve_host("010.000.000.001", &a), 1);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(0x0A000001));

  ASSERT_EQ(velk_resolve_host("localhost", &a), 1);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  sockaddr_in untouched;
  memset(&untouched, 0xCD, sizeof(untouched));
  sockaddr_in copy = untouched;
  EXPECT_EQ(velk_resolve_host("no-such-host.invalid", &untouched), 0);
  EXPECT_EQ(memcmp(&copy, &untouched, sizeof(copy)), 0);
}

}  // namespace
