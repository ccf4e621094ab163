// The socket wrapper: the errno and text tables, and the calls on real descriptors.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "scoped_log.h"
#include "velk_socket.h"

namespace {

// The mapping as the protocol of this layer fixes it, written out by errno number.
const std::map<int, int> expected_codes = {
    {0, -2},    {9, -11},   {22, -11},  {77, -11},  {88, -11},  {14, -12},  {23, -13},
    {24, -13},  {12, -14},  {105, -14}, {90, -15},  {98, -16},  {32, -20},  {108, -20},
    {103, -21}, {104, -21}, {112, -22}, {113, -23}, {100, -24}, {101, -25}, {102, -26},
    {11, -30},  {85, -30},  {115, -31}, {4, -32},   {111, -40}, {110, -41}, {114, -42},
    {106, -43}, {107, -44},
};

// Holds the text for each code that has its own message; any code missing from this table, such as
// -1 or -3, is expected to give "unknown error". -10 has a text even though no errno maps to it.
const std::map<int, std::string> expected_texts = {
    {-2, "no error"},
    {-10, "network socket subsystem uninitialized"},
    {-11, "bad function argument"},
    {-12, "address/segmentation fault"},
    {-13, "out of file descriptors"},
    {-14, "oom or buffer space"},
    {-15, "data too big for operation"},
    {-16, "address in use"},
    {-20, "broken network pipe"},
    {-21, "connection aborted/reset"},
    {-22, "remote host down"},
    {-23, "remote host unreachable"},
    {-24, "network down"},
    {-25, "network unreachable"},
    {-26, "network was reset"},
    {-30, "would block"},
    {-31, "in progress"},
    {-32, "interrupted"},
    {-40, "connection refused"},
    {-41, "timeout"},
    {-42, "already done"},
    {-43, "already is connected"},
    {-44, "is not connected"},
};

// Walks errno 0 to 140. Any errno missing from expected_codes must give -1: errno 1 expects -1,
// while errno 11 expects -30. Errno 100000 then checks a value far beyond the table.
TEST(NetworkErrors, EveryErrnoMapsToItsCode) {
  for (int e = 0; e <= 140; ++e) {
    auto found = expected_codes.find(e);
    int expected = found == expected_codes.end() ? -1 : found->second;
    // velk_network_last_error is driven only by the value set here; EXPECT_EQ evaluates the call
    // before anything else can change errno.
    errno = e;
    EXPECT_EQ(velk_network_last_error(), expected) << "errno " << e;
  }
  errno = 100000;
  EXPECT_EQ(velk_network_last_error(), -1);
}

// The range -60 to 3 covers every defined text plus unknown codes on both sides, including
// positive ones.
TEST(NetworkErrors, EveryCodeHasItsText) {
  for (int code = -60; code <= 3; ++code) {
    auto found = expected_texts.find(code);
    std::string expected = found == expected_texts.end() ? "unknown error" : found->second;
    EXPECT_EQ(velk_network_error_string(code), expected) << "code " << code;
  }
  // The minimum int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
  // an int.
  EXPECT_STREQ(velk_network_error_string(-2147483647 - 1), "unknown error");
  EXPECT_STREQ(velk_network_error_string(2147483647), "unknown error");
}

// Exactly four codes count as transient: no error, would block, in progress and interrupted. The
// result must be 1 or 0, not just nonzero.
TEST(NetworkErrors, OnlyNothingYetCodesAreTransient) {
  for (int code = -50; code <= 2; ++code) {
    bool transient = code == -2 || code == -30 || code == -31 || code == -32;
    EXPECT_EQ(velk_network_error_is_transient(code), transient ? 1 : 0) << "code " << code;
  }
}

// A listener on a free loopback port.
struct loopback_listener {
  velk_network_socket socket;
  sockaddr_in addr{};
  loopback_listener() {
    EXPECT_EQ(socket.create(AF_INET, SOCK_STREAM, 0), 1);
    // Sets address reuse before bind, since the option only affects the bind that follows.
    EXPECT_EQ(socket.set_reuse_address(), 1);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port.
    addr.sin_port = 0;
    EXPECT_EQ(socket.bind(reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 1);
    socklen_t length = sizeof(addr);
    // Reads back the address the kernel chose, so addr then holds the real port that tests connect
    // to.
    getsockname(socket.fd, reinterpret_cast<sockaddr*>(&addr), &length);
    EXPECT_EQ(socket.listen(), 1);
  }
  // Closing in the destructor frees the port when the listener goes out of scope;
  // ConnectToAClosedPortIsRefused relies on this.
  ~loopback_listener() { socket.close(); }
};

// The kernel shows a listening socket's backlog as its send queue (ss -l); the listener
// also takes exactly backlog + 1 connections that nobody accepts (Linux counts from 0), and
// the next one stays under way.
TEST(NetworkSocket, ListenUsesABacklogOfThree) {
  loopback_listener listener;
  int port = ntohs(listener.addr.sin_port);
  std::string command = "ss -ltnH 'sport = :" + std::to_string(port) + "'";
  FILE* ss = popen(command.c_str(), "r");
  ASSERT_NE(ss, nullptr);
  char line[512] = {};
  if (fgets(line, sizeof(line), ss) == nullptr) line[0] = '\0';
  pclose(ss);
  std::istringstream fields(line);
  std::string state;
  int queued = -1, backlog = -1;
  // The ss line reads state, Recv-Q, Send-Q; for a listener, Send-Q is the backlog, so a backlog
  // of 3 shows as the third field.
  fields >> state >> queued >> backlog;
  EXPECT_EQ(state, "LISTEN") << line;
  EXPECT_EQ(backlog, 3) << line;

  ASSERT_EQ(listener.socket.set_nonblocking(), 1);
  // With a backlog of 3, the kernel queues 4 unaccepted connections, so clients 0 to 3 connect and
  // client 4 stays in progress.
  velk_network_socket clients[5];
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(clients[i].create(AF_INET, SOCK_STREAM, 0), 1);
    ASSERT_EQ(clients[i].set_nonblocking(), 1);
    int result = clients[i].connect(reinterpret_cast<sockaddr*>(&listener.addr), sizeof(listener.addr));
    if (i < 4) {
      // A place in the queue: the connect ends at once or soon (a minute guards a hang).
      for (int wait = 0; result == -31 && wait < 60000; wait += 10) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(clients[i].fd, &writable);
        timeval step{0, 10000};
        if (velk_network_select(clients[i].fd + 1, nullptr, &writable, nullptr, &step) == 1) result = 0;
      }
      EXPECT_EQ(result, 0) << "client " << i;
    } else {
      EXPECT_EQ(result, -31) << "the queue took a fifth connection";
    }
  }
  for (auto& c : clients) c.close();
}

// velk_open_socket_count is compared with its value on entry, so sockets left open by other tests
// do not matter.
TEST(NetworkSocket, CreateAndCloseKeepTheCount) {
  int before = velk_open_socket_count;
  velk_network_socket s;
  EXPECT_EQ(s.fd, -1);
  // A failed create returns 0, leaves fd at -1 and must not change the count.
  EXPECT_EQ(s.create(12345, SOCK_STREAM, 0), 0);  // no such family
  EXPECT_EQ(s.fd, -1);
  EXPECT_EQ(velk_open_socket_count, before);

  ASSERT_EQ(s.create(AF_INET, SOCK_STREAM, 0), 1);
  EXPECT_GE(s.fd, 0);
  EXPECT_EQ(velk_open_socket_count, before + 1);
  s.close();
  EXPECT_EQ(s.fd, -1);
  EXPECT_EQ(velk_open_socket_count, before);
  s.close();  // a second close does nothing
  EXPECT_EQ(velk_open_socket_count, before);
}

// A nonblocking listener lets accept report -30 right away when no connection is pending, instead
// of blocking.
TEST(NetworkSocket, AcceptGivesOneAndTheDescriptorInTheOtherObject) {
  loopback_listener listener;
  ASSERT_EQ(listener.socket.set_nonblocking(), 1);

  velk_network_socket accepted;
  sockaddr_in peer{};
  socklen_t length = sizeof(peer);
  EXPECT_EQ(listener.socket.accept(&accepted, reinterpret_cast<sockaddr*>(&peer), &length), -30);
  EXPECT_EQ(accepted.fd, -1);

  velk_network_socket client;
  ASSERT_EQ(client.create(AF_INET, SOCK_STREAM, 0), 1);
  EXPECT_EQ(client.connect(reinterpret_cast<sockaddr*>(&listener.addr), sizeof(listener.addr)), 0);
  // Connecting an already connected socket maps EISCONN to -43.
  EXPECT_EQ(client.connect(reinterpret_cast<sockaddr*>(&listener.addr), sizeof(listener.addr)), -43);

  int before = velk_open_socket_count;
  length = sizeof(peer);
  // A successful accept returns 1, stores the new descriptor in the other object and adds one to
  // the count.
  EXPECT_EQ(listener.socket.accept(&accepted, reinterpret_cast<sockaddr*>(&peer), &length), 1);
  EXPECT_GE(accepted.fd, 0);
  EXPECT_NE(accepted.fd, listener.socket.fd);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(velk_open_socket_count, before + 1);
  EXPECT_EQ(accepted.set_nodelay(), 1);

  // Data both ways, then an orderly close gives a read of 0.
  EXPECT_EQ(client.write("ping", 4), 4);
  char buffer[16];
  EXPECT_EQ(accepted.read(buffer, sizeof(buffer)), 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  ASSERT_EQ(accepted.set_nonblocking(), 1);
  // With no data left and nonblocking mode on, the read gives -30 rather than waiting.
  EXPECT_EQ(accepted.read(buffer, sizeof(buffer)), -30);
  ASSERT_EQ(accepted.set_blocking(), 1);
  // Checks the flag directly with fcntl, so set_blocking is shown to clear O_NONBLOCK, not just to
  // return 1.
  EXPECT_EQ(fcntl(accepted.fd, F_GETFL) & O_NONBLOCK, 0);
  client.shutdown();
  EXPECT_NE(client.fd, -1);  // shutdown keeps the descriptor
  // After the peer's shutdown, the blocking read returns 0, meaning end of stream.
  EXPECT_EQ(accepted.read(buffer, sizeof(buffer)), 0);
  client.close();
  accepted.close();
}

// The listener lives only inside the inner block, so its port is closed again before the connect.
TEST(NetworkSocket, ConnectToAClosedPortIsRefused) {
  int port;
  {
    loopback_listener listener;
    port = ntohs(listener.addr.sin_port);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  velk_network_socket s;
  ASSERT_EQ(s.create(AF_INET, SOCK_STREAM, 0), 1);
  EXPECT_EQ(s.connect(reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), -40);
  s.close();
}

TEST(NetworkSocket, WriteToAResetPeerFailsWithACode) {
  // Ignoring SIGPIPE lets a write to a reset peer return an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  loopback_listener listener;
  velk_network_socket client, accepted;
  ASSERT_EQ(client.create(AF_INET, SOCK_STREAM, 0), 1);
  ASSERT_EQ(client.connect(reinterpret_cast<sockaddr*>(&listener.addr), sizeof(listener.addr)), 0);
  ASSERT_EQ(listener.socket.accept(&accepted, nullptr, nullptr), 1);
  // A linger of on with time 0 makes close send a reset instead of an orderly close.
  linger hard{1, 0};
  setsockopt(accepted.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
  accepted.close();  // sends a reset
  // Waits 50 ms so the reset reaches the client before it writes.
  usleep(50 * 1000);
  int result = 0;
  // The first writes may still be buffered successfully, so up to 10 writes are tried, stopping at
  // the first negative result.
  for (int i = 0; i < 10 && result >= 0; ++i) result = client.write("data", 4);
  EXPECT_TRUE(result == -20 || result == -21) << result;
  client.close();
}

// A default socket has fd -1. Read and write return the mapped code -11, while listen and the
// option setters return 0.
TEST(NetworkSocket, OperationsOnAClosedDescriptorGiveBadArgument) {
  velk_network_socket s;
  char buffer[4];
  EXPECT_EQ(s.read(buffer, 4), -11);
  EXPECT_EQ(s.write(buffer, 4), -11);
  EXPECT_EQ(s.listen(), 0);
  EXPECT_EQ(s.set_nodelay(), 0);
  EXPECT_EQ(s.set_reuse_address(), 0);
  fd_set set;
  FD_ZERO(&set);
  // An nfds of -1 makes select fail with EINVAL, which maps to -11.
  EXPECT_EQ(velk_network_select(-1, &set, nullptr, nullptr, nullptr), -11);

  // scoped_log(1) captures log output at level 1; each mode setter must log exactly one line when
  // it fails.
  scoped_log log(1);
  EXPECT_EQ(s.set_blocking(), 0);
  EXPECT_EQ(s.set_nonblocking(), 0);
  EXPECT_EQ(log.text(),
            "Error in velk_network_socket::set_blocking(), setting blocking mode failed.\n"
            "Error in velk_network_socket::set_nonblocking(), setting nonblocking mode failed.\n");
}

TEST(NetworkSocket, SelectCountsReadyDescriptors) {
  int pair[2];
  // Uses a Unix socketpair, so select is tested without the network.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fd_set read_set;
  FD_ZERO(&read_set);
  FD_SET(pair[0], &read_set);
  timeval poll{0, 0};
  // A zero timeout makes select return at once, giving 0 while nothing is readable.
  EXPECT_EQ(velk_network_select(pair[0] + 1, &read_set, nullptr, nullptr, &poll), 0);
  ASSERT_EQ(write(pair[1], "x", 1), 1);
  // select rewrites the set it was given, so the set is rebuilt before the second call.
  FD_ZERO(&read_set);
  FD_SET(pair[0], &read_set);
  // The timeout is reset as well, because select may change the timeval.
  poll = {0, 0};
  EXPECT_EQ(velk_network_select(pair[0] + 1, &read_set, nullptr, nullptr, &poll), 1);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
