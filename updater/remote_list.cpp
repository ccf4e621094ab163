#include "norq_remote_list.h"

#include <string.h>

namespace {
const int window_size = 65536;
}

http_fetch_remote_manifest_data::http_fetch_remote_manifest_data()
    : head(nullptr),
      tail(&head),
      count(0),
      user(nullptr),
      progress_callback(nullptr),
      max_body(default_max_body),
      max_text(default_max_text),
      max_records(default_max_records),
      body_bytes(0),
      text_bytes(0),
      stream_ended(0),
      failed(0) {
  // All zero: default allocation, no input and no stream state yet.
  memset(&stream, 0, sizeof(stream));
}

http_fetch_remote_manifest_data::~http_fetch_remote_manifest_data() {
  end_inflate();
  delete_records();
}

void http_fetch_remote_manifest_data::delete_records() {
  while (head != nullptr) {
    norq_file_record* record = head;
    head = record->next;
    record->clear();
    delete record;
  }
  tail = &head;
  count = 0;
}

// Ends the fetch as failed: reports the bound passed (none for an allocation failure,
// which is reported where it happened) and gives the memory of the records back at once.
int http_fetch_remote_manifest_data::fail(const char* format, int bound) {
  if (format != nullptr) {
    velk_fixed_string message;
    message.appendf(format, bound);
    hook_debug_print(message.text, VELK_MSG_ERROR, VELK_CAT_UPDATER);
  }
  failed = 1;
  delete_records();
  return 0;
}

int http_fetch_remote_manifest_data::reset() {
  delete_records();
  line.clear();
  body_bytes = 0;
  text_bytes = 0;
  stream_ended = 0;
  failed = 0;
  end_inflate();  // a stream left over from an earlier set-up is released first
  memset(&stream, 0, sizeof(stream));
  // 15 + 32: a 32 KiB window and automatic detection of a zlib or gzip header.
  return inflateInit2(&stream, 47) == Z_OK ? 1 : 0;
}

void http_fetch_remote_manifest_data::end_inflate() {
  if (stream.state != nullptr) inflateEnd(&stream);
}

int http_fetch_remote_manifest_data::add_text(const char* text, int length) {
  if (text == nullptr || length <= 0) return 1;
  if (failed) return 0;
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    const char* line_end = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = line_end != nullptr ? line_end : end;
    // Keeps the first 5999 characters of an over-long line (as add_char would).
    int room = velk_fixed_string::capacity - 1 - line.length;
    int take = static_cast<int>(stop - p);
    if (take > room) take = room;
    if (take > 0) {
      memcpy(line.text + line.length, p, static_cast<size_t>(take));
      line.length += take;
      line.text[line.length] = '\0';
    }
    if (line_end == nullptr) break;
    p = line_end + 1;

    norq_file_record* record = nullptr;
    int valid = norq_parse_manifest_line("downloaded data", line.text, &record);
    line.clear();
    if (valid < 0) return fail(nullptr, 0);  // out of memory, reported by the parser
    if (valid == 0) {
      delete_records();
      return 0;
    }
    if (record != nullptr) {
      if (count >= max_records) {
        record->clear();
        delete record;
        return fail("Error in http_fetch_remote_manifest_data::add_text(), list longer than %d records.",
                    max_records);
      }
      record->next = nullptr;
      *tail = record;
      tail = &record->next;
      count++;
    }
  }
  return 1;
}

int http_fetch_remote_manifest_data::download_data_callback(void* user, const unsigned char* data, int length) {
  http_fetch_remote_manifest_data* self = static_cast<http_fetch_remote_manifest_data*>(user);
  if (length <= 0) return 1;
  if (self->failed) return 0;
  self->body_bytes += length;
  if (self->body_bytes > self->max_body) {
    return self->fail("Error in http_fetch_remote_manifest_data::download_data_callback(), compressed list "
                      "larger than %d bytes.",
                      self->max_body);
  }
  self->stream.next_in = const_cast<Bytef*>(data);
  self->stream.avail_in = static_cast<uInt>(length);
  for (;;) {
    unsigned char window[window_size];
    self->stream.next_out = window;
    self->stream.avail_out = window_size;
    int r = inflate(&self->stream, Z_NO_FLUSH);
    if (r == Z_BUF_ERROR) return 1;
    if (r != Z_OK && r != Z_STREAM_END) {
      hook_debug_print("Error in http_fetch_remote_manifest_data::download_data_callback(), ZLip inflate failed?",
                       VELK_MSG_ERROR, VELK_CAT_UPDATER);
      return 0;
    }
    int produced = window_size - static_cast<int>(self->stream.avail_out);
    self->text_bytes += produced;
    if (self->text_bytes > self->max_text) {
      return self->fail("Error in http_fetch_remote_manifest_data::download_data_callback(), list text "
                        "larger than %d bytes.",
                        self->max_text);
    }
    if (produced > 0 && !self->add_text(reinterpret_cast<const char*>(window), produced)) return 0;
    if (r == Z_STREAM_END) {
      self->stream_ended = 1;
      return 1;
    }
  }
}

int http_fetch_remote_manifest_data::download_progress_callback(void* user, int received, int expected) {
  http_fetch_remote_manifest_data* self = static_cast<http_fetch_remote_manifest_data*>(user);
  // Completes a last line without its own line feed once the announced length has arrived.
  if (received == expected) self->add_text("\n", 1);
  if (self->progress_callback != nullptr) return self->progress_callback(self->user, received, expected);
  return 1;
}

int http_fetch_remote_manifest_data::fetch(const char* host, int port, int tls, const char* path) {
  if (!reset()) return -1;
  int ok;
  {
    velk_http_downloader downloader;
    downloader.data_callback = download_data_callback;
    downloader.progress_callback = download_progress_callback;
    downloader.user = this;
    downloader.max_body = max_body;
    downloader.set_connection(host, port, tls);
    ok = downloader.download(host, path);
  }
  // A body cut short (for one without an announced length, by a close) leaves the
  // compressed stream unfinished: whatever it held is no list.
  if (ok && !failed && !stream_ended) {
    hook_debug_print("Error in http_fetch_remote_manifest_data::fetch(), compressed list ended early.",
                     VELK_MSG_ERROR, VELK_CAT_UPDATER);
    ok = 0;
  }
  // A body without an announced length ends with the connection: its last line may
  // still lack a line feed.
  if (ok && line.length > 0) add_text("\n", 1);
  if (failed) ok = 0;
  end_inflate();
  return ok ? count : -1;
}
