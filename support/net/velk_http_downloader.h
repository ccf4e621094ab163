// Fetches one URL path from one server with a single HTTP/1.1 GET and hands the
// response body either to a file or, piece by piece, to a data callback.
#ifndef VELK_HTTP_DOWNLOADER_H
#define VELK_HTTP_DOWNLOADER_H

#include <netinet/in.h>
#include <stdio.h>

#include "velk.h"
#include "velk_http.h"
#include "velk_tcp_socket.h"

// Called once for every piece of body (at most 8192 bytes); 0 aborts the download.
typedef int (*velk_http_data_callback)(void* user, const unsigned char* data, int length);
// received: body bytes delivered so far; expected: the announced length or -1.
// The result is not used by the downloader.
typedef int (*velk_http_progress_callback)(void* user, int received, int expected);

class velk_http_downloader {
public:
  int tls;
  int port;
  struct sockaddr_in addr;         // family and address set by set_connection; all zero until resolved
  velk_fixed_string destination;   // output file name; empty selects callback mode
  FILE* file;
  int expected;                    // Content-Length of the response, -1 when none was announced
  int received;                    // body bytes delivered so far
  velk_tcp_socket socket;
  velk_http_data_callback data_callback;
  velk_http_progress_callback progress_callback;
  void* user;                      // passed first to both callbacks

  // Time limits. Each connect (TLS handshake included), read and write waits at most
  // wait_ms (5000); a download gives up when no response byte has arrived, or no request
  // byte could be sent, for max_idle_waits such waits in a row (12, so 60 s). The time
  // counts, not the calls: bytes of a TLS record that is not complete yet are progress.
  int wait_ms;
  int max_idle_waits;
  // Guards against slow and endless servers. A download fails when fewer than
  // min_progress_bytes (1024) of response arrive in a progress_window_ms (60000) window,
  // counted over consecutive windows from the request's end (headers and TLS framing
  // count: a trickled header section fails like a trickled body), and as soon as the
  // response announces a Content-Length above max_body or its body passes max_body
  // bytes (-1: no bound). Zero or less for either floor figure turns the floor off.
  int min_progress_bytes;
  int progress_window_ms;
  int max_body;

  velk_http_downloader();
  ~velk_http_downloader();
  velk_http_downloader(const velk_http_downloader&) = delete;
  velk_http_downloader& operator=(const velk_http_downloader&) = delete;

  // 1 when host resolved, 0 otherwise (a download is then refused).
  int set_connection(const char* host, int port, int tls);
  // One GET of path; host is the Host: value (and, over TLS, the server name sent and
  // checked against the certificate). 1 when exactly one response arrived completely;
  // anything the server sends after it is ignored. 0 on any failure; in file mode a
  // failed download removes the file it started. Callback mode when data_callback is set.
  int download(const char* host, const char* path);
  // The file-mode form: the body goes to destination_file.
  int download(const char* host, const char* path, const char* destination_file);

  static int callback_message_received(velk_http_data_processor_oline* engine, void* user);
  static int callback_content_data_received(velk_http_data_processor_oline* engine, void* user,
                                            const unsigned char* data, int length);
  static int callback_message_complete(velk_http_data_processor_oline* engine, void* user);
  static void callback_connection_closed(velk_http_data_processor_oline* engine, void* user);
  static int callback_content_body_get_tx_data(velk_http_data_processor_oline* engine, void* user,
                                               char* buffer, int max);

private:
  int response_accepted;  // a 200 header section was taken
  int message_done;       // the engine saw the end of the body
  int body_until_close;   // the body has no length and no chunked coding: it ends with the connection
  char* file_buffer;      // the output file's stdio buffer, large so that the disk sees few, aligned writes

  int open_file();
  int close_file();
  void remove_partial_file();
  int fail_download(const char* text);
};

#endif
