// Fetches the compressed remote file list and turns it, while it streams in, into a list
// of file records: the body is inflated block by block (gzip or zlib wrapping) and split
// into lines at once; nothing is written to disk.
#ifndef NORQ_REMOTE_LIST_H
#define NORQ_REMOTE_LIST_H

#include <zlib.h>

#include "norq_manifest.h"
#include "velk.h"
#include "velk_http_downloader.h"

class http_fetch_remote_manifest_data {
public:
  // Bounds that end an endless or absurd list as a failed fetch. A list of 1,000,000
  // records (about 70 MB of text, 20 MB compressed) stays well inside them.
  enum {
    default_max_body = 64 << 20,     // compressed bytes received
    default_max_text = 256 << 20,    // inflated bytes
    default_max_records = 2000000,   // records in the list
  };

  velk_fixed_string line;    // the line being assembled (at most 5999 characters)
  norq_file_record* head;    // first fetched record, NULL when none
  norq_file_record** tail;   // where the next record is linked
  int count;                 // records in the list
  z_stream stream;
  void* user;                // passed first to progress_callback
  velk_http_progress_callback progress_callback;

  // The bounds in force (the defaults above unless a caller sets others before fetch).
  int max_body;
  int max_text;
  int max_records;

  http_fetch_remote_manifest_data();
  ~http_fetch_remote_manifest_data();
  http_fetch_remote_manifest_data(const http_fetch_remote_manifest_data&) = delete;
  http_fetch_remote_manifest_data& operator=(const http_fetch_remote_manifest_data&) = delete;

  // Downloads path from host:port and parses it. The number of records, or -1 when the
  // stream cannot be set up, the download fails, the compressed stream does not reach
  // its end, memory runs out or a bound is passed.
  int fetch(const char* host, int port, int tls, const char* path);
  // Empties the list and sets up a new inflation stream; 1 on success.
  int reset();
  void end_inflate();
  // Splits text into lines and parses each completed one; 0 after a rejected line
  // (the list is then empty), else 1.
  int add_text(const char* text, int length);

  static int download_data_callback(void* user, const unsigned char* data, int length);
  static int download_progress_callback(void* user, int received, int expected);

private:
  long long body_bytes;  // compressed bytes taken in by this fetch
  long long text_bytes;  // inflated bytes produced by this fetch
  int stream_ended;      // the compressed stream reached its end
  int failed;            // memory ran out or a bound was passed: the fetch fails

  void delete_records();
  int fail(const char* format, int bound);
};

#endif
