// The downloader against real peers on loopback: python's http.server, nginx and a
// scripted server that misbehaves on purpose.
#include <gtest/gtest.h>
#include <signal.h>

#include <climits>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.h"
#include "scoped_log.h"
#include "velk_http_downloader.h"

using loopback::file_exists;
using loopback::read_file;
using loopback::seconds_since;

namespace {

std::string pattern(int n) {
  std::string s(n, '\0');
  for (int i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xFF);
  return s;
}

std::string random_bytes(int n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (int i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 16);
  }
  return s;
}

// Records what the callbacks see.
struct sink {
  std::string data;
  std::vector<std::pair<int, int>> progress;
  std::vector<int> pieces;
  int refuse_at_piece = 0;  // 1-based piece whose callback returns 0

  static int on_data(void* user, const unsigned char* data, int length) {
    sink* s = static_cast<sink*>(user);
    s->data.append(reinterpret_cast<const char*>(data), length);
    s->pieces.push_back(length);
    return static_cast<int>(s->pieces.size()) == s->refuse_at_piece ? 0 : 1;
  }
  static int on_progress(void* user, int received, int expected) {
    static_cast<sink*>(user)->progress.push_back({received, expected});
    return 1;
  }
};

// (0, expected) once, then running totals that grow by at most 8192 and end at total.
void expect_progress(const std::vector<std::pair<int, int>>& p, int total, int expected) {
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(p[0], std::make_pair(0, expected));
  for (size_t i = 1; i < p.size(); i++) {
    EXPECT_EQ(p[i].second, expected);
    EXPECT_GT(p[i].first, p[i - 1].first);
    EXPECT_LE(p[i].first - p[i - 1].first, 8192);
  }
  EXPECT_EQ(p.back().first, total);
}

class DownloaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  loopback::temp_dir dir;
};

TEST_F(DownloaderTest, FileAndCallbackModesAgainstPythonHttpServer) {
  std::string body = random_bytes(300000);
  loopback::write_file(dir / "big.bin", body);
  loopback::child server;
  int port = loopback::start_python_http_server(server, dir.path);
  ASSERT_GT(port, 0);

  sink progress;
  velk_http_downloader file_mode;
  file_mode.progress_callback = sink::on_progress;
  file_mode.user = &progress;
  ASSERT_EQ(1, file_mode.set_connection("127.0.0.1", port, 0));
  EXPECT_EQ(1, file_mode.download("127.0.0.1", "/big.bin", (dir / "out.bin").c_str()));
  EXPECT_EQ(body, read_file(dir / "out.bin"));
  EXPECT_EQ(nullptr, file_mode.file);
  expect_progress(progress.progress, 300000, 300000);

  sink pieces;
  velk_http_downloader callback_mode;
  callback_mode.data_callback = sink::on_data;
  callback_mode.progress_callback = sink::on_progress;
  callback_mode.user = &pieces;
  ASSERT_EQ(1, callback_mode.set_connection("127.0.0.1", port, 0));
  EXPECT_EQ(1, callback_mode.download("127.0.0.1", "/big.bin"));
  EXPECT_EQ(body, pieces.data);
  for (int n : pieces.pieces) EXPECT_LE(n, 8192);
  expect_progress(pieces.progress, 300000, 300000);

  // A second download on the same downloader runs with a fresh engine.
  pieces.data.clear();
  pieces.progress.clear();
  EXPECT_EQ(1, callback_mode.download("127.0.0.1", "/big.bin"));
  EXPECT_EQ(body, pieces.data);
}

TEST_F(DownloaderTest, NginxAnswersAndTheDownloadDoesNotWaitForKeepAlive) {
  loopback::temp_dir work;
  std::string body = random_bytes(123457);
  loopback::write_file(dir / "file.bin", body);
  if (system(("chmod 755 " + dir.path + " " + work.path).c_str()) != 0) FAIL();
  loopback::child server;
  int port = loopback::start_nginx(server, work.path, dir.path);
  ASSERT_GT(port, 0) << read_file(work / "error.log");

  velk_http_downloader d;
  ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, d.download("localhost", "/file.bin", (dir / "copy.bin").c_str()));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 60.0);  // nginx keeps an idle connection 75 s unless asked to close
  EXPECT_EQ(body, read_file(dir / "copy.bin"));

  scoped_log log;
  EXPECT_EQ(0, d.download("localhost", "/missing.bin", (dir / "missing.bin").c_str()));
  EXPECT_FALSE(file_exists(dir / "missing.bin"));
  EXPECT_NE(std::string::npos, log.text().find("download failed for file '" + (dir / "missing.bin") + "'"));
}

class ScenarioTest : public DownloaderTest {
protected:
  void SetUp() override {
    port = loopback::start_scenario_server(server);
    ASSERT_GT(port, 0);
  }
  loopback::child server;
  int port = 0;
};

struct file_case {
  const char* path;
  int result;
  int file_size;  // -1: no file afterwards
  const char* message;
};

TEST_F(ScenarioTest, FileModeOutcomes) {
  const file_case cases[] = {
      {"/len/20000", 1, 20000, nullptr},
      {"/len/0", 1, 0, nullptr},
      {"/close/30000", 1, 30000, nullptr},
      {"/chunked/25000", 1, 25000, nullptr},
      {"/cut-chunked", 0, -1, "connection closed before the response was complete."},
      {"/short/20000", 0, -1, "connection closed before the response was complete."},
      {"/reset/400000", 0, -1, "blocking read failed, unknown file state.  Deleting file."},
      {"/hangup", 0, -1, "http data fetch failed."},
      {"/bad-chunked", 0, -1, "http data fetch failed."},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out = dir / "out.bin";
    unlink(out.c_str());
    scoped_log log;
    sink progress;
    velk_http_downloader d;
    d.progress_callback = sink::on_progress;
    d.user = &progress;
    ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.result, d.download("127.0.0.1", c.path, out.c_str()));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 60.0);  // never waits for the server's close (120 s) after a known end
    if (c.file_size < 0) {
      EXPECT_FALSE(file_exists(out));
    } else {
      EXPECT_EQ(pattern(c.file_size), read_file(out));
      if (c.file_size == 0) {
        EXPECT_TRUE(progress.progress.empty());
      } else {
        EXPECT_EQ(c.file_size, progress.progress.back().first);
      }
    }
    if (c.message) {
      EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
    }
  }
}

TEST_F(ScenarioTest, RefusedStatusLeavesAnOldFileAlone) {
  std::string out = dir / "old.bin";
  loopback::write_file(out, "old contents");
  for (const char* path : {"/status/404", "/status/500"}) {
    scoped_log log;
    velk_http_downloader d;
    ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
    EXPECT_EQ(0, d.download("127.0.0.1", path, out.c_str()));
    EXPECT_EQ("old contents", read_file(out));
    std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("Warning in velk_http_downloader::callback_message_received(), download "
                                           "failed for file '" + out + "'.  Aborting download."));
    EXPECT_NE(std::string::npos, text.find("Error in velk_http_downloader::download(), http data fetch failed."));
  }
}

TEST_F(ScenarioTest, CallbackModeRefusalsAndPieces) {
  {
    scoped_log log;
    sink s;
    velk_http_downloader d;
    d.data_callback = sink::on_data;
    d.user = &s;
    ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
    EXPECT_EQ(0, d.download("127.0.0.1", "/status/404"));
    EXPECT_TRUE(s.pieces.empty());
    EXPECT_NE(std::string::npos, log.text().find("download failed in callback mode."));
    EXPECT_NE(std::string::npos, log.text().find("http data fetch failed."));
  }
  {
    // The callback refuses its second piece: both pieces are counted and reported.
    sink s;
    s.refuse_at_piece = 2;
    velk_http_downloader d;
    d.data_callback = sink::on_data;
    d.progress_callback = sink::on_progress;
    d.user = &s;
    ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
    EXPECT_EQ(0, d.download("127.0.0.1", "/len/100000"));
    ASSERT_EQ(2u, s.pieces.size());
    EXPECT_EQ(s.pieces[0] + s.pieces[1], d.received);
    ASSERT_EQ(3u, s.progress.size());
    EXPECT_EQ(d.received, s.progress.back().first);
  }
  for (const char* path : {"/chunked/50000", "/close/50000"}) {
    SCOPED_TRACE(path);
    sink s;
    velk_http_downloader d;
    d.data_callback = sink::on_data;
    d.progress_callback = sink::on_progress;
    d.user = &s;
    ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
    EXPECT_EQ(1, d.download("127.0.0.1", path));
    EXPECT_EQ(pattern(50000), s.data);
    expect_progress(s.progress, 50000, -1);
  }
}

TEST_F(ScenarioTest, RequestBytesOnTheWire) {
  sink s;
  velk_http_downloader d;
  d.data_callback = sink::on_data;
  d.user = &s;
  ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
  EXPECT_EQ(1, d.download("update.example", "/echo/a b\x7f"));
  EXPECT_EQ(
      "GET /echo/a%20b%7f HTTP/1.1\r\nHost: update.example\r\nContent-Length: 0\r\nAccept-Encoding: identity\r\n"
      "Connection: close\r\n\r\n",
      s.data);
}

TEST_F(ScenarioTest, ReadTimeOutsRepeatUntilTheIdleLimit) {
  // The server answers after 500 ms; each read waits 200 ms: two reads time out and are
  // repeated, and the third gets the answer.
  velk_http_downloader slow;
  sink s;
  slow.data_callback = sink::on_data;
  slow.user = &s;
  slow.wait_ms = 200;
  slow.max_idle_waits = 50;  // a busy machine may answer late; the point is the repeated waits
  ASSERT_EQ(1, slow.set_connection("127.0.0.1", port, 0));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, slow.download("127.0.0.1", "/late/500"));
  EXPECT_GE(seconds_since(start), 0.5);
  EXPECT_EQ(pattern(100), s.data);

  // The same server with a limit of one wait without progress: given up after it.
  for (const char* path : {"/late/500", "/stall"}) {
    SCOPED_TRACE(path);
    scoped_log log;
    velk_http_downloader impatient;
    impatient.wait_ms = 200;
    impatient.max_idle_waits = 1;
    ASSERT_EQ(1, impatient.set_connection("127.0.0.1", port, 0));
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, impatient.download("127.0.0.1", path, (dir / "stall.bin").c_str()));
    EXPECT_GE(seconds_since(start), 0.2);
    EXPECT_FALSE(file_exists(dir / "stall.bin"));
    EXPECT_NE(std::string::npos, log.text().find("no progress for too long.  Giving up.")) << log.text();
  }
}

// Whatever follows the one response in the same block never reaches the file or the
// callback, and never reopens the file.
TEST_F(ScenarioTest, OneResponsePerDownload) {
  for (const char* path : {"/extra/20000", "/chunked-extra/25000"}) {
    int size = std::string(path) == "/extra/20000" ? 20000 : 25000;
    for (bool callback : {false, true}) {
      SCOPED_TRACE(std::string(path) + (callback ? " callback" : " file"));
      sink s;
      velk_http_downloader d;
      d.progress_callback = sink::on_progress;
      if (callback) d.data_callback = sink::on_data;
      d.user = &s;
      ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
      std::string out = dir / "one.bin";
      auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(1, callback ? d.download("127.0.0.1", path) : d.download("127.0.0.1", path, out.c_str()));
      EXPECT_LT(seconds_since(start), 60.0);  // the server closes after 120 s
      std::string got = callback ? s.data : read_file(out);
      EXPECT_TRUE(pattern(size) == got) << got.size() << " bytes, ends with " << got.substr(got.size() - 6);
      EXPECT_EQ(size, s.progress.back().first);
    }
  }
}

struct limit_case {
  const char* path;
  bool callback;
  int max_body;        // -1: none
  int result;
  int file_size;       // -1: no file afterwards
  const char* message;
  double min_seconds;  // the failure never comes before the window has passed
};

// A floor of 1 KiB in any 2 s and a bound on the body: slow and endless servers end.
TEST_F(ScenarioTest, SlowAndEndlessServersEndAtTheirBounds) {
  const char* too_slow = "fewer than 1024 bytes arrived in 2000 ms.  Giving up.";
  const limit_case cases[] = {
      // 320 bytes per second of body, or of header lines: below the floor.
      {"/trickle/100000/64/200", false, -1, 0, -1, too_slow, 2.0},
      {"/trickle-head/16/50", false, -1, 0, -1, too_slow, 2.0},
      {"/trickle-head/16/50", true, -1, 0, -1, too_slow, 2.0},
      // 10 KB per second for 3 s: slow, but well above the floor.
      {"/trickle/30000/1000/100", false, -1, 1, 30000, nullptr, 2.0},
      {"/len/100000", false, 100000, 1, 100000, nullptr, 0},
      {"/len/100001", false, 100000, 0, -1, "the announced body is larger than 100000 bytes.", 0},
      {"/endless/8192", false, 100000, 0, -1, "the body is larger than 100000 bytes.", 0},
      {"/endless-chunked/5000", false, 100000, 0, -1, "the body is larger than 100000 bytes.", 0},
      {"/endless-chunked/5000", true, 100000, 0, -1, "the body is larger than 100000 bytes.", 0},
  };
  for (const limit_case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.callback ? " callback" : " file"));
    std::string out = dir / "limited.bin";
    unlink(out.c_str());
    scoped_log log;
    sink s;
    velk_http_downloader d;
    d.min_progress_bytes = 1024;
    d.progress_window_ms = 2000;
    d.max_body = c.max_body;
    if (c.callback) d.data_callback = sink::on_data;
    d.user = &s;
    ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.result, c.callback ? d.download("127.0.0.1", c.path) : d.download("127.0.0.1", c.path, out.c_str()));
    double seconds = seconds_since(start);
    EXPECT_GE(seconds, c.min_seconds);
    EXPECT_LT(seconds, 60.0);  // a hang guard: the endless answers never end
    if (c.max_body >= 0) {
      EXPECT_LE(d.received, c.max_body);
      EXPECT_LE(static_cast<int>(s.data.size()), c.max_body);
    }
    if (c.file_size < 0) {
      EXPECT_FALSE(file_exists(out));
    } else {
      EXPECT_EQ(pattern(c.file_size), read_file(out));
    }
    if (c.message) {
      EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
    }
  }
}

TEST_F(ScenarioTest, ArgumentChecksAndUnresolvedHosts) {
  scoped_log log;
  velk_http_downloader d;
  EXPECT_EQ(0, d.set_connection(nullptr, 80, 0));
  EXPECT_EQ(0, d.download(nullptr, "/x", "f"));
  EXPECT_EQ(0, d.download("h", nullptr, "f"));
  EXPECT_EQ(0, d.download("h", "/x", nullptr));
  EXPECT_EQ(0, d.download("h", "/x"));
  sink s;
  d.data_callback = sink::on_data;
  std::string out = dir / "never.bin";
  EXPECT_EQ(0, d.download("h", "/x", out.c_str()));
  EXPECT_FALSE(file_exists(out));
  EXPECT_EQ(0, d.destination.length);
  std::string text = log.text();
  for (const char* m : {"Error in velk_http_downloader::set_connection(), NULL host name.",
                        "Error in velk_http_downloader::download(), NULL host.",
                        "Error in velk_http_downloader::download(), NULL path.",
                        "Error in velk_http_downloader::download(), NULL destination file name.",
                        "Error in velk_http_downloader::download(), NULL destination file name and NULL download "
                        "data callback.",
                        "Error in velk_http_downloader::download(), attempt to do file based download after setting "
                        "data callback."})
    EXPECT_NE(std::string::npos, text.find(m)) << m;

  // Never resolved, or resolved and then a name that does not resolve: refused, never
  // sent to the all-zero address (which reaches the local machine).
  velk_http_downloader never;
  never.data_callback = sink::on_data;
  never.user = &s;
  never.port = port;
  EXPECT_EQ(0, never.download("127.0.0.1", "/len/10"));
  velk_http_downloader lost;
  lost.data_callback = sink::on_data;
  lost.user = &s;
  ASSERT_EQ(1, lost.set_connection("127.0.0.1", port, 0));
  EXPECT_EQ(0, lost.set_connection("", port, 0));
  EXPECT_EQ(0, lost.download("127.0.0.1", "/len/10"));
  EXPECT_TRUE(s.data.empty());
  EXPECT_NE(std::string::npos, log.text().find("Error in velk_http_downloader::download(), connect failed."));
}

// A body that runs past the int range fails once the count would overflow: the data
// callback never sees a piece that the count cannot hold.
TEST_F(ScenarioTest, BodyCountNeverOverflows) {
  struct counter {
    long long bytes = 0;
    static int on_data(void* user, const unsigned char*, int length) {
      static_cast<counter*>(user)->bytes += length;
      return 1;
    }
  } c;
  scoped_log log;
  velk_http_downloader d;
  d.data_callback = counter::on_data;
  d.user = &c;
  ASSERT_EQ(1, d.set_connection("127.0.0.1", port, 0));
  EXPECT_EQ(0, d.download("127.0.0.1", "/endless/65536"));
  EXPECT_EQ(c.bytes, d.received);
  EXPECT_GT(d.received, INT_MAX - (1 << 20));  // refused at the block that would pass the range
  EXPECT_NE(std::string::npos, log.text().find("body too large.")) << log.text();
}

}  // namespace
