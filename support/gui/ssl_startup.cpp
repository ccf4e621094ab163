// TLS start-up check of the toolkit-based support library.
#include "velk_ssl_startup.h"

#include "velk.h"
#include "velk_tls.h"

int velk_ssl_startup() {
  if (init_ssl()) return 1;
  if (velk_log_level > 0) velk_debug_printf("Boot failed, SSL startup is broken.\n");
  return 0;
}
