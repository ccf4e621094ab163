// The remote list fetch: compressed lists made by python's gzip and zlib, served by
// python's http.server and by the scripted server, and fed block by block.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

#include "loopback_server.h"
#include "norq_remote_list.h"
#include "scoped_log.h"

using loopback::read_file;
using loopback::write_file;

namespace {

typedef std::tuple<std::string, int, std::string> entry;  // hash, size, name

std::vector<entry> records_of(const http_fetch_remote_manifest_data& f) {
  std::vector<entry> out;
  int n = 0;
  for (norq_file_record* r = f.head; r != nullptr; r = r->next, n++) out.emplace_back(r->hash, r->size, r->name);
  EXPECT_EQ(n, f.count);
  return out;
}

// Writes name.gz and name.z beside name with python's own gzip and zlib modules.
void compress_with_python(const std::string& name) {
  std::string cmd = PYTHON3 " -c \"import gzip, zlib, sys; d = open(sys.argv[1], 'rb').read(); "
                    "open(sys.argv[1] + '.gz', 'wb').write(gzip.compress(d)); "
                    "open(sys.argv[1] + '.z', 'wb').write(zlib.compress(d, 9))\" '" +
                    name + "'";
  ASSERT_EQ(0, system(cmd.c_str()));
}

std::string zlib_bytes(const std::string& text) {
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
  out.resize(size);
  return out;
}

// Runs one stream through the data callback in pieces of the given size.
int feed(http_fetch_remote_manifest_data& f, const std::string& compressed, size_t piece) {
  for (size_t at = 0; at < compressed.size(); at += piece) {
    std::string part = compressed.substr(at, piece);
    int r = http_fetch_remote_manifest_data::download_data_callback(
        &f, reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size()));
    if (r == 0) return 0;
  }
  return 1;
}

const char* const sample_list =
    "# remote list\n"
    "\n"
    "   \n"
    "0123456789abcdef 1000 client_1.9\n"
    "  # indented comment\n"
    "fedcba9876543210 22 beta/client_beta\r\n"
    "aaaaaaaaaa 3 last file";  // no line feed at the end

const std::vector<entry> sample_records = {
    entry{"0123456789abcdef", 1000, "client_1.9"},
    entry{"fedcba9876543210", 22, "beta/client_beta\r"},
    entry{"aaaaaaaaaa", 3, "last file"},
};

class RemoteListTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }
  loopback::temp_dir dir;
};

TEST_F(RemoteListTest, GzipAndZlibListsFromHttpServerGiveTheSameRecords) {
  write_file(dir / "list.txt", sample_list);
  compress_with_python(dir / "list.txt");
  write_file(dir / "comments.txt", "# only\n\n#comments\n   \n");
  compress_with_python(dir / "comments.txt");
  write_file(dir / "lastbad.txt", "0123456789 1 a\n0123456789 2");  // bad last line without a line feed
  compress_with_python(dir / "lastbad.txt");
  std::string gz = read_file(dir / "list.txt.gz");
  write_file(dir / "cut.gz", gz.substr(0, gz.size() - 3));  // served whole, with its length
  loopback::child server;
  int port = loopback::start_python_http_server(server, dir.path);
  ASSERT_GT(port, 0);

  for (const char* path : {"/list.txt.gz", "/list.txt.z"}) {
    SCOPED_TRACE(path);
    http_fetch_remote_manifest_data f;
    std::vector<std::pair<int, int>> progress;
    f.user = &progress;
    f.progress_callback = [](void* user, int received, int expected) {
      static_cast<std::vector<std::pair<int, int>>*>(user)->push_back({received, expected});
      return 1;
    };
    EXPECT_EQ(3, f.fetch("127.0.0.1", port, 0, path));
    EXPECT_EQ(sample_records, records_of(f));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(0, progress.front().first);
    EXPECT_EQ(progress.back().first, progress.back().second);
  }
  http_fetch_remote_manifest_data f;
  EXPECT_EQ(0, f.fetch("127.0.0.1", port, 0, "/comments.txt.gz"));
  EXPECT_EQ(nullptr, f.head);
  {
    // Completed only by the announced length: the list is emptied, yet the fetch succeeds.
    scoped_log log;
    EXPECT_EQ(0, f.fetch("127.0.0.1", port, 0, "/lastbad.txt.gz"));
    EXPECT_EQ(nullptr, f.head);
    EXPECT_NE(std::string::npos, log.text().find("Syntax error in downloaded data - missing file name for line:\n0123456789 2\n"));
  }
  EXPECT_EQ(-1, f.fetch("127.0.0.1", port, 0, "/missing.gz"));
  EXPECT_EQ(-1, f.fetch("127.0.0.1", port, 0, "/cut.gz"));
}

TEST_F(RemoteListTest, ServerFailuresCorruptDataAndBadLines) {
  write_file(dir / "list.txt", sample_list);
  compress_with_python(dir / "list.txt");
  std::string gz = read_file(dir / "list.txt.gz");
  std::string corrupt = gz;
  for (size_t i = 12; i < corrupt.size() - 8; i++) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  write_file(dir / "corrupt.gz", corrupt);
  write_file(dir / "trailing.gz", gz + std::string(5000, 'x'));
  // Streams cut by the server's close: in the middle, before the gzip trailer, before the
  // zlib check value, and with nothing sent at all.
  std::string z = read_file(dir / "list.txt.z");
  write_file(dir / "cut_half.gz", gz.substr(0, gz.size() / 2));
  write_file(dir / "cut_trailer.gz", gz.substr(0, gz.size() - 8));
  write_file(dir / "cut_check.z", z.substr(0, z.size() - 4));
  write_file(dir / "empty.gz", "");
  write_file(dir / "middle.txt", "0123456789 1 a\nthis is not a line\n0123456789 2 b\n");
  write_file(dir / "lastbad.txt", "0123456789 1 a\n0123456789 2 b\n0123456789 size\n");
  compress_with_python(dir / "middle.txt");
  compress_with_python(dir / "lastbad.txt");
  loopback::child server;
  int port = loopback::start_scenario_server(server, dir.path);
  ASSERT_GT(port, 0);

  struct fetch_case {
    const char* path;
    int result;
    size_t records;
    const char* message;
  };
  const fetch_case cases[] = {
      // No announced length: the last line is completed when the server closes.
      {"/whole/list.txt.gz", 3, 3, nullptr},
      {"/whole/trailing.gz", 3, 3, nullptr},
      {"/whole/list.txt.z", 3, 3, nullptr},
      {"/whole/cut_half.gz", -1, 0, "Error in http_fetch_remote_manifest_data::fetch(), compressed list ended early."},
      {"/whole/cut_trailer.gz", -1, 0, "compressed list ended early."},
      {"/whole/cut_check.z", -1, 0, "compressed list ended early."},
      {"/whole/empty.gz", -1, 0, "compressed list ended early."},
      {"/whole/corrupt.gz", -1, 0,
       "Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?"},
      {"/whole/middle.txt.gz", -1, 0, "Syntax error in downloaded data - bad or missing hash field for line:\n"
                                      "this is not a line\n"},
      {"/whole/lastbad.txt.z", -1, 0, "Syntax error in downloaded data - bad or missing file size for line:"},
      {"/status/404", -1, 0, "download failed in callback mode."},
      {"/short/3000", -1, 0, nullptr},
      {"/hangup", -1, 0, "Error in velk_http_downloader::download(), http data fetch failed."},
  };
  for (const fetch_case& c : cases) {
    SCOPED_TRACE(c.path);
    scoped_log log;
    http_fetch_remote_manifest_data f;
    EXPECT_EQ(c.result, f.fetch("127.0.0.1", port, 0, c.path));
    if (c.result >= 0) {
      EXPECT_EQ(sample_records, records_of(f));
    }
    if (c.message) {
      EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
    }
  }
}

// The server of endless lists in this folder; its first output line is its port.
int start_list_stream_server(loopback::child& server) {
  if (!server.start({PYTHON3, std::string(SOURCE_DIR) + "/tests/updater/list_stream_server.py"})) return 0;
  return atoi(server.read_line().c_str());
}

struct endless_case {
  const char* path;
  const char* message;
};

TEST_F(RemoteListTest, EndlessListsEndByTheirBounds) {
  loopback::child server;
  int port = start_list_stream_server(server);
  ASSERT_GT(port, 0);
  struct bounded_case {
    endless_case c;
    int max_body, max_text, max_records;
  };
  const bounded_case cases[] = {
      {{"/records", "Error in http_fetch_remote_manifest_data::add_text(), list longer than 5000 records."},
       1 << 30, 1 << 30, 5000},
      {{"/long-line", "Error in http_fetch_remote_manifest_data::download_data_callback(), list text larger "
                      "than 1048576 bytes."},
       1 << 30, 1 << 20, 5000},
      {{"/empty", "Error in velk_http_downloader::callback_content_data_received(), the body is larger than "
                  "1048576 bytes."},
       1 << 20, 1 << 30, 5000},
  };
  for (const bounded_case& b : cases) {
    SCOPED_TRACE(b.c.path);
    scoped_log log;
    http_fetch_remote_manifest_data f;
    f.max_body = b.max_body;
    f.max_text = b.max_text;
    f.max_records = b.max_records;
    EXPECT_EQ(-1, f.fetch("127.0.0.1", port, 0, b.c.path));
    EXPECT_EQ(0, f.count);
    EXPECT_EQ(nullptr, f.head);
    EXPECT_NE(std::string::npos, log.text().find(b.c.message)) << log.text();
  }
}

// Address space limits keep ThreadSanitizer from starting and make no allocation fail under
// AddressSanitizer (both reserve their shadow memory up front): a sanitizer build leaves this
// test out, the plain build runs it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Address space in use by this process, in bytes.
long long address_space_in_use() {
  std::string status = read_file("/proc/self/status");
  size_t at = status.find("VmSize:");
  return at == std::string::npos ? -1 : atoll(status.c_str() + at + 7) * 1024;
}

// Fetches path in a child whose address space may grow by only 128 MiB beyond what it
// holds, with the real bounds. The child's exit status: 0 when the fetch gave -1.
int fetch_under_memory_limit(int port, const char* path) {
  pid_t pid = fork();
  if (pid == 0) {
    volatile char stack_room[1 << 20];  // the stack that the fetch needs, touched now
    memset(const_cast<char*>(stack_room), 1, sizeof(stack_room));
    long long in_use = address_space_in_use();
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(in_use + (128LL << 20));
    if (in_use < 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    http_fetch_remote_manifest_data f;
    _exit(f.fetch("127.0.0.1", port, 0, path) == -1 ? 0 : 3);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

TEST_F(RemoteListTest, EndlessListsUnderAMemoryLimitFailAndNeverCrash) {
  loopback::child server;
  int port = start_list_stream_server(server);
  ASSERT_GT(port, 0);
  const endless_case cases[] = {
      {"/records", "Error in norq_parse_manifest_line(), unable to allocate record."},
      {"/long-line", "list text larger than 268435456 bytes."},
      {"/empty", "the body is larger than 67108864 bytes."},
  };
  for (const endless_case& c : cases) {
    SCOPED_TRACE(c.path);
    scoped_log log;
    int status = fetch_under_memory_limit(port, c.path);
    EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
  }
}
#endif

TEST(RemoteListBlocks, SplitIntoSmallBlocksAndLargeExpansion) {
  std::string text;
  std::vector<entry> expected;
  for (int i = 0; i < 20000; i++) {
    std::string name = "dir/file_" + std::to_string(i) + ".bin";
    text += "0123456789abcdef0123 " + std::to_string(i * 3) + " " + name + "\n";
    if (i % 97 == 0) text += "# comment\n\n";
    expected.emplace_back("0123456789abcdef0123", i * 3, name);
  }
  std::string compressed = zlib_bytes(text);
  ASSERT_LT(compressed.size() * 8, text.size());  // an 8192-byte block makes more than 64 KiB
  for (size_t piece : {size_t(1), size_t(7), size_t(100), size_t(8192)}) {
    SCOPED_TRACE(piece);
    http_fetch_remote_manifest_data f;
    ASSERT_EQ(1, f.reset());
    EXPECT_EQ(1, feed(f, compressed, piece));
    // Input after the end of the stream meets a finished stream and is ignored.
    EXPECT_EQ(1, feed(f, "trailing garbage", 4));
    f.end_inflate();
    EXPECT_EQ(expected, records_of(f));
  }
}

TEST(RemoteListBlocks, LongLinesAreCutNeverOverflowed) {
  http_fetch_remote_manifest_data f;
  ASSERT_EQ(1, f.reset());
  std::string prefix = "0123456789 5 ";
  std::string long_line = prefix + std::string(7000 - prefix.size(), 'n') + "\n";
  std::string huge_line = prefix + std::string(200000, 'm') + "\n";
  EXPECT_EQ(1, feed(f, zlib_bytes(long_line + huge_line + "0123456789 6 after\n"), 333));
  f.end_inflate();
  std::vector<entry> got = records_of(f);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(std::string(5999 - prefix.size(), 'n'), std::get<2>(got[0]));
  EXPECT_EQ(std::string(5999 - prefix.size(), 'm'), std::get<2>(got[1]));
  EXPECT_EQ("after", std::get<2>(got[2]));
}

TEST(RemoteListBlocks, LastLineCompletedByTheAnnouncedLength) {
  scoped_log log;
  http_fetch_remote_manifest_data f;
  ASSERT_EQ(1, f.reset());
  EXPECT_EQ(1, f.add_text("0123456789 1 a\n0123456789 2 b", 29));
  EXPECT_EQ(1, f.count);
  http_fetch_remote_manifest_data::download_progress_callback(&f, 40, 40);
  EXPECT_EQ(2, f.count);
  // A rejected last line empties the list; the progress result is still passed on.
  EXPECT_EQ(1, f.add_text("0123456789 3 c\nbad", 18));
  http_fetch_remote_manifest_data::download_progress_callback(&f, 50, 50);
  EXPECT_EQ(0, f.count);
  EXPECT_EQ(nullptr, f.head);
  EXPECT_EQ(&f.head, f.tail);
  EXPECT_EQ(1, f.add_text("0123456789 4 d\n", 15));
  EXPECT_EQ(1, f.count);
  EXPECT_EQ(1, f.add_text(nullptr, 10));
  EXPECT_EQ(1, f.add_text("x", -1));
  f.end_inflate();
}

}  // namespace
