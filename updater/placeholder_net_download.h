// PLACEHOLDER until the remote list fetch lands: its interface only; a fetch always
// fails. Deleted when the real component is merged.
#ifndef PLACEHOLDER_NET_DOWNLOAD_H
#define PLACEHOLDER_NET_DOWNLOAD_H

#include "norq_manifest.h"
#include "velk_http_downloader.h"

class http_fetch_remote_manifest_data {
public:
  norq_file_record* head = nullptr;
  int count = 0;
  void* user = nullptr;
  velk_http_progress_callback progress_callback = nullptr;
  int fetch(const char* host, int port, int tls, const char* path);
};

#endif
