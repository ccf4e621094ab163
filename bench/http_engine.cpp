// HTTP engine against http_parser on the same stream of header-heavy responses, fed in
// 8 KiB blocks, in bytes per second. Both sides run in turn, several rounds interleaved;
// at the end the medians and their ratio (engine / http_parser) are printed.
// Built against http_parser when its development package is installed (VELK_HAVE_HTTP_PARSER).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "velk_http.h"
#ifdef VELK_HAVE_HTTP_PARSER
#include <http_parser.h>
#endif

namespace {

// Each side is fed the stream in pieces of this many bytes; only the last piece of the stream may
// be shorter.
const int block_size = 8192;
// Each round registers one run of each side, so each name collects up to this many rates, and the
// median of nine sorted rates is the fifth.
const int rounds = 9;

// Responses as a web server sends them for small files: 20 header lines, a few of them
// long (cookies, policies), a body of 200 bytes; 4 MiB of them back to back.
const std::string& response_stream() {
  // Built once and kept for the process; a non-empty stream means it is already built.
  static std::string stream;
  if (!stream.empty()) return stream;
  std::string body(200, 'b');
  // The size is checked before each response is appended, so the stream reaches at least 4 MiB
  // (4194304 bytes) and ends with a whole response.
  for (int i = 0; stream.size() < (4u << 20); ++i) {
    char head[4096];
    // The fields that change with i keep responses from being byte-identical, while Content-Length
    // always states the 200-byte body.
    snprintf(head, sizeof(head),
             "HTTP/1.1 200 OK\r\n"
             "Date: Mon, 14 Dec 2026 10:%02d:%02d GMT\r\n"
             "Server: loopback-bench/1.0\r\n"
             "Content-Type: application/octet-stream\r\n"
             "Content-Length: %zu\r\n"
             "Last-Modified: Sun, 13 Dec 2026 08:00:00 GMT\r\n"
             "ETag: \"%08x-c8-5f3a1b2c\"\r\n"
             "Accept-Ranges: bytes\r\n"
             "Cache-Control: public, max-age=3600, stale-while-revalidate=60\r\n"
             "Expires: Mon, 14 Dec 2026 11:00:00 GMT\r\n"
             "Vary: Accept-Encoding, User-Agent\r\n"
             "Set-Cookie: session=%08x%08x; Path=/; HttpOnly; SameSite=Lax\r\n"
             "Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n"
             "Content-Security-Policy: default-src 'self'; img-src 'self' data:; script-src 'self'\r\n"
             "X-Content-Type-Options: nosniff\r\n"
             "X-Frame-Options: SAMEORIGIN\r\n"
             "X-Request-Id: %08x-%04x-%04x\r\n"
             "Referrer-Policy: strict-origin-when-cross-origin\r\n"
             "Via: 1.1 cache-%d.loopback\r\n"
             "Age: %d\r\n"
             "Keep-Alive: timeout=5, max=100\r\n"
             "\r\n",
             i / 60 % 60, i % 60, body.size(), i * 2654435761u, i * 40503u, i ^ 0x5bd1e995u, i, i & 0xffff,
             (i * 7) & 0xffff, i % 8, i % 3600);
    stream += head;
    stream += body;
  }
  return stream;
}

// The counts add up over every iteration of a run and are never reset, so each counter is divided
// by the iteration count when reported.
struct totals {
  long long messages = 0;
  long long headers = 0;
  long long body_bytes = 0;
};

// Each engine callback reaches the totals through the user pointer that feed_engine sets; headers
// counts calls to this callback.
int engine_message(velk_http_data_processor_oline*, void* user) {
  ++static_cast<totals*>(user)->headers;
  return 1;
}
int engine_data(velk_http_data_processor_oline*, void* user, const unsigned char*, int length) {
  static_cast<totals*>(user)->body_bytes += length;
  return 1;
}
int engine_complete(velk_http_data_processor_oline*, void* user) {
  ++static_cast<totals*>(user)->messages;
  return 1;
}

void feed_engine(benchmark::State& state) {
  const std::string& stream = response_stream();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(stream.data());
  int size = static_cast<int>(stream.size());
  totals t;
  for (auto _ : state) {
    // A fresh engine each iteration, so its setup, request and output draining are timed together
    // with the parsing.
    velk_http_data_processor_oline e;
    e.user = &t;
    e.message_received = engine_message;
    e.content_data_received = engine_data;
    e.message_complete = engine_complete;
    e.start_http_GET("bench.test", "/");
    char out[512];
    // Draining the request output first makes the engine wait for a response before the stream
    // arrives.
    while (e.get_tx_data(out, sizeof(out)) > 0) {
    }
    for (int at = 0; at < size; at += block_size) {
      // For example, a 4194400-byte stream gives 512 full blocks and a last block of 96 bytes.
      int n = std::min(block_size, size - at);
      if (e.add_incoming_data(data + at, n) != 1) {
        // Any result other than 1 ends this benchmark; ratio_reporter then leaves the run out of
        // the medians.
        state.SkipWithError("engine refused the stream");
        return;
      }
    }
  }
  benchmark::DoNotOptimize(t);
  // Throughput counts the whole stream once per iteration, whatever the callbacks saw.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["messages"] = static_cast<double>(t.messages) / state.iterations();
}

#ifdef VELK_HAVE_HTTP_PARSER
// The http_parser side counts header field callbacks here, where the engine counts
// message_received calls, so the two headers counts measure different things.
int parser_header_field(http_parser* p, const char*, size_t) {
  ++static_cast<totals*>(p->data)->headers;
  return 0;
}
int parser_header_value(http_parser*, const char*, size_t) { return 0; }
int parser_body(http_parser* p, const char*, size_t length) {
  static_cast<totals*>(p->data)->body_bytes += static_cast<long long>(length);
  return 0;
}
int parser_complete(http_parser* p) {
  ++static_cast<totals*>(p->data)->messages;
  return 0;
}

void feed_http_parser(benchmark::State& state) {
  const std::string& stream = response_stream();
  size_t size = stream.size();
  // The settings are filled once and shared by every iteration; the parser itself is set up anew
  // in each.
  http_parser_settings settings;
  http_parser_settings_init(&settings);
  settings.on_header_field = parser_header_field;
  settings.on_header_value = parser_header_value;
  settings.on_body = parser_body;
  settings.on_message_complete = parser_complete;
  totals t;
  for (auto _ : state) {
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &t;
    for (size_t at = 0; at < size; at += block_size) {
      size_t n = std::min<size_t>(block_size, size - at);
      // http_parser_execute returns the bytes it consumed, so a count short of n means it stopped
      // inside the block.
      if (http_parser_execute(&parser, &settings, stream.data() + at, n) != n) {
        state.SkipWithError("http_parser refused the stream");
        return;
      }
    }
  }
  benchmark::DoNotOptimize(t);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["messages"] = static_cast<double>(t.messages) / state.iterations();
}
#endif

// Prints as the console does and keeps every run's bytes per second by benchmark name.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
  // Keyed by the registered name, so every round of the same side appends to one vector.
  std::map<std::string, std::vector<double>> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto found = run.counters.find("bytes_per_second");
      // Runs without a bytes_per_second counter and runs that failed add nothing here.
      if (found != run.counters.end() && !run.error_occurred)
        rates[run.run_name.function_name].push_back(found->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Takes the vector by value, so sorting leaves the reporter's rates untouched. For example,
// {3,1,2,4} sorts to 1,2,3,4 and gives (2+3)/2 = 2.5, while {5,1,3} gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Building the stream here keeps its construction out of every timed run.
  response_stream();
  // The two sides are registered alternately, so any drift in machine speed during the rounds
  // falls on both alike.
  for (int i = 0; i < rounds; ++i) {
    benchmark::RegisterBenchmark("engine", feed_engine)->MinTime(0.2);
#ifdef VELK_HAVE_HTTP_PARSER
    benchmark::RegisterBenchmark("http_parser", feed_http_parser)->MinTime(0.2);
#endif
  }
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Entries exist only once a rate has been pushed, so median never sees an empty vector; with no
  // successful run the rate shown is 0.
  double engine = reporter.rates.count("engine") ? median(reporter.rates["engine"]) : 0;
  printf("\nheader-heavy responses in %d-byte blocks, %zu bytes per run, medians of %d interleaved rounds\n",
         block_size, response_stream().size(), rounds);
  printf("engine       %8.1f MB/s\n", engine / 1e6);
#ifdef VELK_HAVE_HTTP_PARSER
  double peer = reporter.rates.count("http_parser") ? median(reporter.rates["http_parser"]) : 0;
  printf("http_parser  %8.1f MB/s\n", peer / 1e6);
  // A ratio above 1 means the engine moved more bytes per second than http_parser.
  if (peer > 0) printf("ratio engine / http_parser: %.2f\n", engine / peer);
#else
  printf("http_parser: not built (install libhttp-parser-dev and reconfigure)\n");
#endif
  benchmark::Shutdown();
  return 0;
}
