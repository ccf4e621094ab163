// The remote file list stream: bytes arrive in blocks of varying size and are inflated
// into file records. The first byte chooses the form: raw bytes straight into the
// inflater, or the rest of the input taken as the list text, compressed here (gzip or
// zlib wrapping, any level, now and then with bytes behind the end of the stream).
// Checks for a compressed list: the records do not depend on where the blocks are cut and
// equal those of the plain text split into lines directly; a rejected line leaves no list.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "norq_remote_list.h"

namespace {

struct fed {
  bool accepted = true;  // every block was taken
  std::vector<std::string> records;
};

std::vector<std::string> describe(const http_fetch_remote_manifest_data& list) {
  std::vector<std::string> out;
  int n = 0;
  for (const norq_file_record* r = list.head; r != nullptr; r = r->next, ++n) {
    FUZZ_CHECK(r->name != nullptr);
    out.push_back(std::string(r->name) + "|" + (r->hash ? r->hash : "-") + "|" + std::to_string(r->size));
  }
  FUZZ_CHECK(n == list.count);
  return out;
}

// Feeds the body as the downloader does: blocks of at most 8192 bytes, a progress call
// before the first and after every block.
fed feed(const std::string& body, uint32_t seed) {
  http_fetch_remote_manifest_data list;
  fed result;
  FUZZ_CHECK(list.reset() == 1);
  const int expected = static_cast<int>(body.size());
  http_fetch_remote_manifest_data::download_progress_callback(&list, 0, expected);
  fuzz_splitter split(seed, 8192);
  size_t at = 0;
  while (at < body.size()) {
    size_t n = static_cast<size_t>(split.next());
    if (n > body.size() - at) n = body.size() - at;
    int r = http_fetch_remote_manifest_data::download_data_callback(
        &list, reinterpret_cast<const unsigned char*>(body.data() + at), static_cast<int>(n));
    if (r == 0) {
      // A rejected line empties the list; corrupt compressed data leaves what was read.
      result.accepted = false;
      break;
    }
    FUZZ_CHECK(r == 1);
    at += n;
    http_fetch_remote_manifest_data::download_progress_callback(&list, static_cast<int>(at), expected);
  }
  result.records = describe(list);
  list.end_inflate();
  return result;
}

std::string compress(const std::string& text, bool gzip, int level) {
  z_stream z;
  memset(&z, 0, sizeof(z));
  if (deflateInit2(&z, level, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_quiet_log();
  fuzz_input in(data, size);
  uint8_t mode = in.byte();
  uint8_t seed = in.byte();
  if ((mode & 1) == 0) {
    feed(in.rest_bytes(), seed);
    return 0;
  }
  std::string text = in.rest_bytes();
  std::string body = compress(text, mode & 2, (mode >> 2) % 10);
  if (mode & 0x80) body += "trailing bytes after the stream";

  // The same text split into lines directly, its last line completed as the progress
  // callback completes it.
  http_fetch_remote_manifest_data plain;
  FUZZ_CHECK(plain.reset() == 1);
  bool plain_ok = plain.add_text(text.data(), static_cast<int>(text.size())) == 1;
  if (plain_ok) plain.add_text("\n", 1);
  std::vector<std::string> expected = describe(plain);

  fed one = feed(body, seed);
  fed other = feed(body, seed ^ 0x5a);
  FUZZ_CHECK(one.accepted == plain_ok);
  FUZZ_CHECK(other.accepted == plain_ok);
  if (plain_ok) {
    FUZZ_CHECK(one.records == expected);
    FUZZ_CHECK(other.records == expected);
  } else {
    FUZZ_CHECK(one.records.empty() && other.records.empty() && expected.empty());
  }
  return 0;
}
