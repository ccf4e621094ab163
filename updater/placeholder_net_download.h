// PLACEHOLDER until the HTTP downloader and the remote list fetch land: their interfaces
// only; downloads always fail. Deleted when the real components are merged.
#ifndef PLACEHOLDER_NET_DOWNLOAD_H
#define PLACEHOLDER_NET_DOWNLOAD_H

#include "norq_manifest.h"

typedef int (*velk_http_data_callback)(void* user, const char* data, int length);
typedef int (*velk_http_progress_callback)(void* user, int received, int expected);

class velk_http_downloader {
public:
  velk_http_data_callback data_callback = nullptr;
  velk_http_progress_callback progress_callback = nullptr;
  void* user = nullptr;
  int set_connection(const char* host, int port, int tls);
  int download(const char* host, const char* path, const char* destination);
};

class http_fetch_remote_manifest_data {
public:
  norq_file_record* head = nullptr;
  int count = 0;
  void* user = nullptr;
  velk_http_progress_callback progress_callback = nullptr;
  int fetch(const char* host, int port, int tls, const char* path);
};

#endif
