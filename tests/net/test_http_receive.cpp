// HTTP message engine, receiving side: whole-connection fixtures for client and server,
// each fed whole, split at every offset and one byte at a time; all transcripts must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../core/core_test_support.h"
#include "http_test_support.h"
#include "velk_http.h"

namespace {

using http_test::drain;
using http_test::recorder;

struct fixture {
  const char* name;
  // 1 only when the engine should be told the peer will close after the exchange; it is copied
  // into the engine before any request starts, and fixtures with 1 expect "[closed]" once the
  // first exchange is complete.
  int client;        // 1: a GET (or HEAD) was started on the engine first
  const char* verb;  // "GET" or "HEAD" for a client
  int request_close;
  std::string input;
  std::string expected;  // callbacks, then "|" and the result, then "|" and the queued bytes
  // Bounds each header section; small values test that bound, e.g. a 38-byte section passes with
  // 38 and fails with 37.
  int max_header_bytes = velk_http_default_max_header_bytes;
};

// Feeds the input in the given pieces the way an owner does: it stops at the first
// result other than 1.
std::string run(const fixture& f, const std::vector<size_t>& cuts) {
  // A fresh engine for each run, so no state carries over between ways of splitting the same
  // input.
  velk_http_data_processor_oline e;
  recorder r;
  r.attach(e);
  // Both settings are made before a request is started or input arrives, so they apply from the
  // first byte.
  e.request_close = f.request_close;
  e.max_header_bytes = f.max_header_bytes;
  if (f.client) {
    if (std::string(f.verb) == "HEAD") e.start_http_HEAD("h", "/");
    else e.start_http_GET("h", "/");
    // Takes away the bytes of the client's own request, so that "sent" in the transcript holds
    // only what the engine queued in reply to the input.
    drain(e);
  }
  int result = 1;
  size_t start = 0;
  // Each cut is the end of one piece, and the input size is added as the last end so the whole
  // input is always offered; e.g. cuts {3} on 10 bytes feed 0..3, then 3..10.
  std::vector<size_t> ends = cuts;
  ends.push_back(f.input.size());
  for (size_t end : ends) {
    // Skips empty or backwards pieces, such as a cut at 0 or a repeated cut; with no input at all
    // nothing is fed and the result stays 1.
    if (end <= start) continue;
    result = e.add_incoming_data(reinterpret_cast<const unsigned char*>(f.input.data()) + start,
                                 static_cast<int>(end - start));
    start = end;
    // Like an owner, stops at a result of 0 or -1, so later pieces are never handed over and the
    // transcript shows that result.
    if (result != 1) break;
  }
  std::string sent = drain(e);
  // Transcript layout matches fixture::expected: callback events, the last result, then the bytes
  // queued for the peer.
  return r.events + "|" + std::to_string(result) + "|" + sent;
}

// The interim answer a server queues for an HTTP/1.1 request with a body or with Expect:
// 100-continue; it must match byte for byte, including its lowercase reason.
const std::string continue_100 = "HTTP/1.1 100 continue\r\nContent-Length: 0\r\n\r\n";

std::vector<fixture> fixtures() {
  // In the events, a client message shows its status with an empty method and "/" path, and a
  // server message shows status 0, the method and the path without its query, e.g. "GET /a/b?x=1"
  // gives "[msg 0 GET /a/b cl=-1]".
  return {
      {"length body then next message", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n",
       "[msg 200  / cl=5]<hello>[complete][msg 204  / cl=9][complete]|1|"},
      {"close after exchange, rest still read", 1, "GET", 1,
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 204 No Content\r\n\r\n",
       "[msg 200  / cl=2]<ok>[complete][closed][msg 204  / cl=-1][complete]|1|"},
      {"chunked with extension and trailer", 1, "GET", 1,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;ext=1\r\nabc\r\n0\r\n"
       "X-Trailer: 1\r\nHTTP/1.1 999 not a message\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
       "[msg 200  / cl=-1]<helloabc>[complete][closed][msg 204  / cl=-1][complete]|1|"},
      {"chunked without trailer, lone LF lines", 1, "GET", 0,
       "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n5\nhello\n0\n\nHTTP/1.1 204 No Content\n\nx",
       "[msg 200  / cl=-1]<hello>[complete][msg 204  / cl=-1][complete]|1|"},
      {"body until close", 1, "GET", 0, "HTTP/1.0 200 OK\r\n\r\nall of it\r\n\r\nand more",
       "[msg 200  / cl=-1]<all of it\r\n\r\nand more>|1|"},
      {"HEAD response has no body", 1, "HEAD", 0, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n",
       "[msg 200  / cl=100][complete]|1|"},
      {"1xx does not close, 304 has no body", 1, "GET", 1,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 304 Not Modified\r\nContent-Length: 100\r\n\r\n",
       "[msg 100  / cl=-1][complete][msg 304  / cl=100][complete][closed]|1|"},
      {"transfer coding with length 0", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 0\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
       "[msg 200  / cl=0]<>[complete][msg 204  / cl=-1][complete]|1|"},
      {"chunked over HTTP/1.0 still read chunked", 1, "GET", 0,
       "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       "[msg 200  / cl=3]<ab>[complete]|1|"},
      {"empty lines before and between messages", 1, "GET", 0,
       "\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n\r\n\nHTTP/1.1 204 No Content\r\n\r\n",
       "[msg 204  / cl=-1][complete][msg 204  / cl=-1][complete]|1|"},
      {"header section ended by a lone LF at the end", 1, "GET", 0, "HTTP/1.1 204 No Content\n\n", "|1|"},
      {"bad content length halts a client", 1, "GET", 0, "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
       "|-1|"},
      {"content length above the int range halts a client", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nabc", "|-1|"},
      {"largest content length accepted", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\nabc", "[msg 200  / cl=2147483647]<abc>|1|"},
      {"status line without reason halts a client", 1, "GET", 0, "HTTP/1.1 200\r\n\r\n", "|-1|"},
      {"request line fails a client at the end of its header", 1, "GET", 0, "GET / HTTP/1.1\r\nA: b\r\n\r\n",
       "|-1|"},
      {"rejected header only dropped by a client", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nHost:\r\nContent-Length: 1\r\n\r\nz", "[msg 200  / cl=1]<z>[complete]|1|"},
      {"signed chunk size refused", 1, "GET", 0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-5\r\n",
       "[msg 200  / cl=-1]|-1|"},
      {"chunk size above the int range refused", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\nabc",
       "[msg 200  / cl=-1]|-1|"},
      {"huge chunk size does not wrap", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000005\r\nabc",
       "[msg 200  / cl=-1]|-1|"},
      {"largest chunk size accepted", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nabc",
       "[msg 200  / cl=-1]<abc>|1|"},
      {"non-empty line after chunk data", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naX\r\n", "[msg 200  / cl=-1]<a>|-1|"},
      {"server: request without body", 0, "", 0, "GET /a/b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n",
       "[msg 0 GET /a/b cl=-1][complete]|1|"},
      {"server: POST gets 100 continue first", 0, "", 0,
       "POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /n HTTP/1.1\r\n\r\n",
       "[msg 0 POST /p cl=3]<abc>[complete][msg 0 GET /n cl=-1][complete]|1|" + continue_100},
      {"server: expect continue on PUT-less GET", 0, "", 0,
       "GET /e HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", "[msg 0 GET /e cl=-1][complete]|1|" + continue_100},
      {"server: HTTP/1.0 POST gets no 100", 0, "", 0, "POST /p HTTP/1.0\r\nContent-Length: 1\r\n\r\nq",
       "[msg 0 POST /p cl=1]<q>[complete]|1|"},
      {"server: chunked request", 0, "", 0,
       "PUT /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nwiki\r\n0\r\n\r\nGET /next HTTP/1.1\r\n\r\n",
       "[msg 0 PUT /c cl=-1]<wiki>[complete][msg 0 GET /next cl=-1][complete]|1|" + continue_100},
      {"server: rejected header answers 400", 0, "", 0,
       "GET / HTTP/1.1\r\nExpect: nonsense\r\n\r\nGET / HTTP/1.1\r\n\r\n",
       "[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"server: bad content length answers 400", 0, "", 0, "POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n",
       "[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"server: content length above the int range answers 400", 0, "", 0,
       "POST / HTTP/1.1\r\nContent-Length: 4294967297\r\n\r\nx",
       "[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"server: short request line answers 400", 0, "", 0, "GET /\r\n\r\n",
       "[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {"server: status line fails", 0, "", 0, "HTTP/1.1 200 OK\r\n\r\n", "|-1|"},
      // The bound of a header section, with small bounds: the section below is 38 bytes.
      {"header section at its bound", 1, "GET", 0, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz",
       "[msg 200  / cl=1]<z>[complete]|1|", 38},
      {"header section one byte beyond its bound", 1, "GET", 0, "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz",
       "|-1|", 37},
      {"server: request header beyond its bound answers 400", 0, "", 0,
       "GET / HTTP/1.1\r\nHost: a\r\nX-Pad: 0123456789\r\n\r\nGET / HTTP/1.1\r\n\r\n",
       "[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 40},
      {"endless header line refused before it ends", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(200, 'p'), "|-1|", 100},
      {"server: endless request line refused before it ends", 0, "", 0, "GET /" + std::string(200, 'p'),
       "[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 100},
      {"empty lines before a start line count", 1, "GET", 0,
       std::string(40, '\n') + "HTTP/1.1 204 No Content\r\n\r\n", "|-1|", 60},
      {"each message has its own bound", 1, "GET", 0,
       "HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
       "[msg 204  / cl=-1][complete][msg 204  / cl=-1][complete]|1|", 27},
      {"interim responses count towards the final one", 1, "GET", 0,
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", "[msg 100  / cl=-1][complete]|-1|", 40},
      {"trailer section has the bound too", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nX-T: " + std::string(60, 't'),
       "[msg 200  / cl=-1]<a>[complete]|-1|", 50},
      // Each chunk framing line (size line, line after chunk data) has the bound on its own;
      // the chunked header sections below are 47 and 46 bytes.
      {"endless chunk size line refused before it ends", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;ext=" + std::string(200, 'e'),
       "[msg 200  / cl=-1]|-1|", 50},
      {"endless line after chunk data refused before it ends", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nA" + std::string(200, 'e'),
       "[msg 200  / cl=-1]<A>|-1|", 50},
      {"chunk size line at its bound", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(46, 'e') + "\r\na\r\n0\r\n\r\n",
       "[msg 200  / cl=-1]<a>[complete]|1|", 50},
      {"chunk size line one byte beyond its bound", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(47, 'e') + "\r\na\r\n0\r\n\r\n",
       "[msg 200  / cl=-1]|-1|", 50},
      {"framing lines of many small chunks each have their own bound", 1, "GET", 0,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + [] {
         // Forty chunks of "1\r\na\r\n" make 240 bytes of framing, far over the bound of 50, yet
         // each line is 3 bytes. The message must pass because the bound applies to each framing
         // line, not to their sum.
         std::string chunks;
         for (int i = 0; i < 40; ++i) chunks += "1\r\na\r\n";
         return chunks;
       }() + "0\r\n\r\n",
       "[msg 200  / cl=-1]<" + std::string(40, 'a') + ">[complete]|1|", 50},
      {"server: endless chunk size line answers 400", 0, "", 0,
       "GET /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;ext=" + std::string(200, 'e'),
       "[msg 0 GET /c cl=-1][closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       50},
      {"server: endless line after chunk data answers 400", 0, "", 0,
       "GET /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nA" + std::string(200, 'e'),
       "[msg 0 GET /c cl=-1]<A>[closed]|0|HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
       50},
  };
}

// Each fixture is run whole and must give its expected transcript. It is then split once at every
// offset and finally fed one byte per call, and each must give the same transcript.
TEST(http_receive, transcripts_do_not_depend_on_how_input_is_split) {
  core_test::log_capture log;  // the warnings go to the test's log file, which the log tests read
  for (const fixture& f : fixtures()) {
    std::string whole = run(f, {});
    EXPECT_EQ(whole, f.expected) << f.name;
    // ASSERT leaves the test at the first split that differs, so one failing offset is reported
    // instead of hundreds.
    for (size_t cut = 1; cut < f.input.size(); ++cut) {
      ASSERT_EQ(run(f, {cut}), whole) << f.name << " split at " << cut;
    }
    std::vector<size_t> bytes;
    // Ends 1 to size-1, plus the size that run adds, give pieces of exactly one byte.
    for (size_t i = 1; i < f.input.size(); ++i) bytes.push_back(i);
    EXPECT_EQ(run(f, bytes), whole) << f.name << " byte by byte";
  }
}

// What one engine did with input fed in blocks at full speed.
struct fed_engine {
  // Starts at 1 so the first block is fed; any other value stops further feeding.
  int result = 1;
  // Counts whole blocks, including the one whose call returned 0 or -1, so it bounds how far past
  // a limit the engine read.
  long long fed = 0;  // bytes handed to add_incoming_data
  std::string events;
  std::string sent;  // what the engine queued for the peer
  std::string log;   // the warnings it wrote
};

// A client engine (after a GET) or a server engine is fed the start line and `first`, then
// `filler` `rounds` times, then `last`, each block in one add_incoming_data call, stopping
// at the first result other than 1.
fed_engine feed(int client, const std::string& first, const std::string& filler, int rounds,
                const std::string& last = "") {
  // Captured for this engine alone, so fed_engine::log holds only the warnings this feed produced.
  core_test::log_capture log;
  velk_http_data_processor_oline e;
  recorder r;
  r.attach(e);
  if (client) {
    e.start_http_GET("h", "/");
    drain(e);
  }
  fed_engine out;
  auto give = [&](const std::string& b) {
    // Once a call returns something other than 1, nothing more is given. Empty blocks, such as the
    // default last, are never handed over.
    if (out.result != 1 || b.empty()) return;
    out.result = e.add_incoming_data(reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
    out.fed += b.size();
  };
  // The start line comes first in the same block as "first". "HTTP/1.1 200 OK\r\n" is 17 bytes and
  // "GET / HTTP/1.1\r\n" is 16, which is why callers allow 17 for it.
  give((client ? "HTTP/1.1 200 OK\r\n" : "GET / HTTP/1.1\r\n") + first);
  // Stops early on failure too, so a thousand rounds cost nothing after the engine gives up.
  for (int i = 0; i < rounds && out.result == 1; ++i) give(filler);
  give(last);
  out.sent = drain(e);
  out.events = r.events;
  out.log = log.capture();
  return out;
}

// A block of about 8 KiB made of copies of piece.
std::string block_of(const std::string& piece) {
  // Whole copies are appended until at least 8192 bytes are reached. A 44-byte header piece gives
  // 187 copies, or 8228 bytes, and "1\r\nA\r\n" gives 1366 copies, or 8196 bytes.
  std::string block;
  while (block.size() < 8192) block += piece;
  return block;
}

const std::string chunked_header = "Transfer-Encoding: chunked\r\n\r\n";
const std::string answer_400 = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Expected once in the log when a single chunk size line, or line after chunk data, passes the
// default bound of 262144 bytes.
const std::string framing_line_warning =
    "Warning in velk_http_data_processor_oline::process_incoming_data(), chunk framing line longer than 262144 "
    "bytes.\n";
// Expected once in the log when all framing of one chunked body passes 65536 bytes plus 8 for each
// body byte delivered.
const std::string framing_warning =
    "Warning in velk_http_data_processor_oline::process_incoming_data(), chunk framing longer than 65536 bytes plus 8 "
    "per body byte.\n";

// Endless input sent at full speed, in 8 KiB blocks, ends at the default bound: a header
// line, a chunk size line, the line after chunk data and trailer lines (behind a body large
// enough that the framing bound of the next test is not reached first). A client fails, a
// server answers 400 and swallows the rest.
TEST(http_receive, endless_lines_end_at_the_bound) {
  const std::string header_warning =
      "Warning in velk_http_data_processor_oline::process_incoming_data(), header section longer than 262144 bytes.\n";
  // A 32768-byte chunk ("8000" in hex) raises the framing budget to 65536 + 8 * 32768 = 327680.
  // That is above the 262144 line bound, so the line bound is what stops these cases.
  const std::string body(32768, 'A');
  const std::string big_chunk = "8000\r\n" + body + "\r\n";
  struct endless_case {
    const char* name;
    std::string after_start_line;  // sent once, after the status or request line
    std::string filler;            // then sent again and again
    std::string warning;
    std::string client_events;
    std::string server_events;
  };
  // Each case runs as a client, which must return -1, and as a server, which must answer 400 and
  // report "[closed]". Body bytes already delivered stay in the events.
  const endless_case cases[] = {
      {"header lines", "", block_of("X-Filler: 0123456789abcdef0123456789abcdef\r\n"), header_warning, "",
       "[closed]"},
      {"chunk size line", chunked_header + big_chunk + "1;ext=", block_of("e"), framing_line_warning,
       "[msg 200  / cl=-1]<" + body + ">", "[msg 0 GET / cl=-1]<" + body + ">[closed]"},
      {"line after chunk data", chunked_header + big_chunk + "1\r\nA", block_of("e"), framing_line_warning,
       "[msg 200  / cl=-1]<" + body + "A>", "[msg 0 GET / cl=-1]<" + body + "A>[closed]"},
      {"trailer lines", chunked_header + big_chunk + "0\r\n",
       block_of("X-Trailer: 0123456789abcdef0123456789abcdef\r\n"), header_warning,
       "[msg 200  / cl=-1]<" + body + ">[complete]", "[msg 0 GET / cl=-1]<" + body + ">[complete][closed]"},
  };
  // The default bound that these cases and the warnings' text rely on.
  EXPECT_EQ(velk_http_data_processor_oline().max_header_bytes, 262144);
  for (const endless_case& c : cases) {
    for (int client = 0; client < 2; ++client) {
      SCOPED_TRACE(std::string(c.name) + (client ? ", client" : ", server"));
      // A thousand blocks of about 8 KiB is far beyond the bound, so only the engine's own limit
      // can end the feed.
      fed_engine f = feed(client, c.after_start_line, c.filler, 1000);
      // 17 covers the longer status line; the 16-byte request line fits under it.
      long long first = 17 + c.after_start_line.size();
      // A client fails with -1, while a server returns 0 after queuing its 400.
      EXPECT_EQ(f.result, client ? -1 : 0);
      EXPECT_GT(f.fed, 262144);
      // What was fed may exceed the bound by at most the start line, the first block, one filler
      // block and a little slack. This proves the engine refused within one block of the bound
      // instead of waiting for a line end.
      EXPECT_LE(f.fed, first + 262144 + 8192 + 100);
      EXPECT_EQ(f.log, c.warning);
      EXPECT_EQ(f.sent, client ? "" : answer_400);
      EXPECT_EQ(f.events, client ? c.client_events : c.server_events);
    }
  }
}

// The framing of a chunked body as a whole (size lines with their extensions, line ends
// after chunk data, trailer lines) may take 64 KiB and 8 bytes per body byte: framing that
// carries next to no body ends soon after 64 KiB, though each of its lines is far below the
// line bound, while a long body of one-byte chunks passes.
TEST(http_receive, chunk_framing_is_bounded_by_the_body) {
  // One-byte chunks whose size lines are 9999 bytes long: the seventh size line goes
  // beyond 65536 + 6 * 8 - 6 * (9999 + 2) = 5578 bytes.
  const std::string long_extension_chunk = "1;" + std::string(9995, 'e') + "\r\nA\r\n";
  // A size line of exactly 65536 bytes leaves no room until its byte arrives; then the line
  // end after it and the last chunk with its empty trailer line fit into the 8 bytes.
  auto at_the_bound = [](int extra) {
    // extra 0 makes the size line "1;" plus 65532 e plus CRLF, exactly 65536 bytes; extra 1 makes
    // it 65537.
    return chunked_header + "1;" + std::string(65532 + extra, 'e') + "\r\nA\r\n0\r\n\r\n";
  };
  // Describes what a framing case must produce; the expected events are built from pass, data and
  // complete.
  struct framing_case {
    const char* name;
    std::string first;
    std::string filler;
    int rounds;
    std::string last;
    int pass;          // 1: the message is received whole
    std::string data;  // the body bytes delivered
    int complete;      // 1: the body's end was reported (before trailer lines)
  };
  // In the last case, 220 blocks of 1366 chunks each deliver 300520 one-byte chunks. Their 6-byte
  // framing per body byte stays under the 8-byte allowance, so the body passes.
  const framing_case cases[] = {
      {"one-byte chunks with long extensions", chunked_header, long_extension_chunk, 1000, "", 0, "AAAAAA", 0},
      {"one-byte chunks with an extension just under the line bound", chunked_header,
       "1;" + std::string(249990, 'e') + "\r\nA\r\n", 1000, "", 0, "", 0},
      {"endless trailer lines after a one-byte body", chunked_header + "1\r\nA\r\n0\r\n",
       block_of("X-Trailer: 0123456789abcdef0123456789abcdef\r\n"), 1000, "", 0, "A", 1},
      {"framing at its bound", at_the_bound(0), "", 0, "", 1, "A", 1},
      {"framing one byte beyond its bound", at_the_bound(1), "", 0, "", 0, "", 0},
      {"about 300,000 one-byte chunks with short size lines", chunked_header, block_of("1\r\nA\r\n"), 220,
       "0\r\n\r\n", 1, std::string(220 * 1366, 'A'), 1},
  };
  for (const framing_case& c : cases) {
    for (int client = 0; client < 2; ++client) {
      SCOPED_TRACE(std::string(c.name) + (client ? ", client" : ", server"));
      fed_engine f = feed(client, c.first, c.filler, c.rounds, c.last);
      // Client and server report the same message differently: status 200, or status 0 with GET
      // and "/".
      std::string events = client ? "[msg 200  / cl=-1]" : "[msg 0 GET / cl=-1]";
      if (!c.data.empty()) events += "<" + c.data + ">";
      if (c.complete) events += "[complete]";
      // A message received whole leaves no warning, queues nothing for the peer and keeps the
      // result at 1.
      if (c.pass) {
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.log, "");
        EXPECT_EQ(f.sent, "");
        EXPECT_EQ(f.events, events);
        continue;
      }
      EXPECT_EQ(f.result, client ? -1 : 0);
      // Upper bound on what was fed before refusal: the start line, the first block, the 65536
      // budget, 8 bytes for each of up to 8 body bytes, and one filler block or 8 KiB, whichever
      // is larger.
      EXPECT_LE(f.fed, 17 + c.first.size() + 65536 + 8 * 8 + (c.filler.size() > 8192 ? c.filler.size() : 8192));
      EXPECT_EQ(f.log, framing_warning);
      EXPECT_EQ(f.sent, client ? "" : answer_400);
      // Only the server reports "[closed]", after queuing its 400.
      EXPECT_EQ(f.events, events + (client ? "" : "[closed]"));
    }
  }
}

TEST(http_receive, refusing_callback_halts_the_engine) {
  velk_http_data_processor_oline e;
  recorder r;
  r.attach(e);
  // Makes the recorder refuse body data, so the engine's data callback fails on "abcd".
  r.refuse_data = 1;
  e.start_http_GET("h", "/");
  drain(e);
  std::string in = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd";
  // A refused callback fails the whole call with -1, even though the message itself is well
  // formed.
  EXPECT_EQ(e.add_incoming_data(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())), -1);
  EXPECT_EQ(e.halted, 1);
  char buffer[16];
  // Once halted, the engine gives out no bytes, refuses to start a request and fails any input,
  // even a zero-length call.
  EXPECT_EQ(e.get_tx_data(buffer, sizeof(buffer)), -1);
  EXPECT_EQ(e.start_http_GET("h", "/"), 0);
  EXPECT_EQ(e.add_incoming_data(reinterpret_cast<const unsigned char*>("x"), 1), -1);
  EXPECT_EQ(e.add_incoming_data(reinterpret_cast<const unsigned char*>("x"), 0), -1);
}

TEST(http_receive, server_closes_and_halts_after_its_400) {
  velk_http_data_processor_oline e;
  recorder r;
  r.attach(e);
  // A start line with no spaces cannot be parsed as a request, so a server engine answers 400.
  std::string in = "BAD\r\n\r\n";
  // 0 means the input was handled but the connection is ending, not that the engine failed.
  EXPECT_EQ(e.add_incoming_data(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())), 0);
  EXPECT_EQ(e.discard_input, 1);
  // With discard_input set, further bytes are swallowed and still return 1, so the owner keeps
  // reading until the peer stops.
  EXPECT_EQ(e.add_incoming_data(reinterpret_cast<const unsigned char*>("more"), 4), 1);
  EXPECT_EQ(drain(e), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.events, "[closed]");
  // The engine halts after the 400 with its close, so nothing more is processed.
  EXPECT_EQ(e.halted, 1);
}

// A server owner that answers every request from message_complete: the path "open" with a
// body that ends at connection close, any other path with a body of fixed length.
struct answering_server : recorder {
  // The response body being sent, and how much of it the engine has already taken.
  std::string body;
  size_t at = 0;

  // Copies up to max bytes from where the last call stopped. It returns -1 once the whole body has
  // been handed out, which ends a body with no fixed length.
  static int give(velk_http_data_processor_oline*, void* user, char* buffer, int max) {
    // Casts to recorder* first, then down to answering_server, which is valid when the void* holds
    // a recorder* to an answering_server.
    answering_server* s = static_cast<answering_server*>(static_cast<recorder*>(user));
    if (s->at >= s->body.size()) return -1;
    int n = static_cast<int>(std::min<size_t>(max, s->body.size() - s->at));
    memcpy(buffer, s->body.data() + s->at, n);
    s->at += n;
    return n;
  }
  static int answer(velk_http_data_processor_oline* e, void* user) {
    answering_server* s = static_cast<answering_server*>(static_cast<recorder*>(user));
    // Records "[complete]" itself, because this callback replaces the recorder's own completion
    // handler.
    recorder::on_complete(e, user);
    int open = strcmp(e->path, "open") == 0;
    // The path is compared and printed without its leading slash: a request for "/a" gets "body of
    // a", 9 bytes, hence "Content-Length: 9" in the replies.
    s->body = std::string("body of ") + e->path;
    s->at = 0;
    e->content_body_get_tx_data = give;
    // For "open", the length -1 sends no Content-Length, so the body runs until close and the
    // reply carries "Connection: close".
    return e->send_response(200, VELK_HTTP_TEXT_PLAIN, open ? -1 : static_cast<int>(s->body.size()), "OK");
  }
};

std::string serve(const std::string& input, const std::vector<size_t>& cuts) {
  velk_http_data_processor_oline e;
  answering_server s;
  s.attach(e);
  // Set after attach, so it overrides whatever completion handler the recorder installed.
  e.message_complete = answering_server::answer;
  int result = 1;
  size_t start = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(input.size());
  for (size_t end : ends) {
    if (end <= start) continue;
    result = e.add_incoming_data(reinterpret_cast<const unsigned char*>(input.data()) + start,
                                 static_cast<int>(end - start));
    start = end;
    if (result != 1) break;
  }
  std::string sent = drain(e);
  // Same transcript layout as run: events, the last result, then everything the engine queued for
  // the peer.
  return s.events + "|" + std::to_string(result) + "|" + sent;
}

// After any response that must close the connection, the server returns 0 and reports "[closed]".
// A second request in the same input is never reported, whether it is good or bad.
TEST(http_receive, server_reads_nothing_after_a_response_that_closes) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n";
  const struct {
    const char* name;
    std::string input;
    std::string expected;
  } rows[] = {
      {"bad request behind an open body", "GET /open HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nExpect: nonsense\r\n\r\n",
       "[msg 0 GET /open cl=-1][complete][closed]|0|" + ok + "Connection: close\r\n\r\nbody of open"},
      {"good request behind an open body", "GET /open HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
       "[msg 0 GET /open cl=-1][complete][closed]|0|" + ok + "Connection: close\r\n\r\nbody of open"},
      {"request after Connection: close", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
       "[msg 0 GET /a cl=-1][complete][closed]|0|" + ok +
           "Content-Length: 9\r\nConnection: close\r\n\r\nbody of a"},
      {"HTTP/1.0 request", "GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n",
       "[msg 0 GET /a cl=-1][complete][closed]|0|HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Length: 9\r\nConnection: close\r\n\r\nbody of a"},
      {"closing request's own body still read",
       "POST /a HTTP/1.0\r\nConnection: close\r\nContent-Length: 3\r\n\r\nxyzGET /b HTTP/1.1\r\n\r\n",
       "[msg 0 POST /a cl=3]<xyz>[complete][closed]|0|" + ok + "Content-Length: 9\r\nConnection: close\r\n\r\nbody of a"},
      {"kept-alive connection serves both", "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n",
       "[msg 0 GET /a cl=-1][complete][msg 0 GET /b cl=-1][complete]|1|" + ok +
           "Content-Length: 9\r\n\r\nbody of a" + ok + "Content-Length: 9\r\n\r\nbody of b"},
  };
  for (const auto& r : rows) {
    // Also split at every offset, so that the moment the close takes effect never depends on where
    // the input breaks.
    EXPECT_EQ(serve(r.input, {}), r.expected) << r.name;
    for (size_t cut = 1; cut < r.input.size(); ++cut) ASSERT_EQ(serve(r.input, {cut}), r.expected) << r.name << " cut " << cut;
  }
}

TEST(http_receive, owner_completes_a_body_that_runs_until_close) {
  velk_http_data_processor_oline e;
  recorder r;
  r.attach(e);
  e.start_http_GET("h", "/");
  drain(e);
  std::string in = "HTTP/1.0 200 OK\r\n\r\nabc";
  // The result is left unchecked. A body with no length stays open after "abc" until the owner
  // ends it.
  e.add_incoming_data(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  e.finish_outgoing_message();
  // After the owner finishes its side, the close both completes the open body and reports
  // "[closed]", in that order.
  e.notify_connection_closed();
  EXPECT_EQ(r.events, "[msg 200  / cl=-1]<abc>[complete][closed]");
}

}  // namespace
