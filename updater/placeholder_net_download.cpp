// PLACEHOLDER until the HTTP downloader and the remote list fetch land.
#include "placeholder_net_download.h"

int velk_http_downloader::set_connection(const char*, int, int) { return 0; }
int velk_http_downloader::download(const char*, const char*, const char*) { return 0; }
int http_fetch_remote_manifest_data::fetch(const char*, int, int, const char*) { return -1; }
