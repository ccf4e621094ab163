// Placeholder: the TLS start-up check only initialises the TLS library.
#include <openssl/ssl.h>

#include "placeholder_steps.h"

int placeholder_ssl_startup() { return SSL_library_init(); }
