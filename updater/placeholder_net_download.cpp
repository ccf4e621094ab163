// PLACEHOLDER until the remote list fetch lands.
#include "placeholder_net_download.h"

int http_fetch_remote_manifest_data::fetch(const char*, int, int, const char*) { return -1; }
