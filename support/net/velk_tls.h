// The process-wide TLS state: the one context every TLS connection is made from, its
// cipher string and the certificate material a server role loads into it.
#ifndef VELK_TLS_H
#define VELK_TLS_H

#include <openssl/dh.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "velk_records.h"

enum { VELK_SSL_DH_LENGTHS = 7 };

struct velk_ssl_settings {
  SSL_CTX* context;                  // NULL until init_ssl has made it
  const char* cipher_list;           // applied to the context and to every new connection
  char chain_file[512];              // verify locations; empty means none
  char certificate_file[512];        // PEM certificate; empty means none
  char private_key_file[512];        // PEM RSA private key; empty means none
  extra_desc* extra_chain_files;     // more chain files (s_text), newest first
  void (*configure_hook)();          // called by init_ssl after the cipher string is set
  const char* static_certificate;    // PEM text kept by the caller
  const char* static_private_key;    // PEM text kept by the caller
  DH* dh_cache[VELK_SSL_DH_LENGTHS];  // 512, 768, 1024, 1536, 2048, 3072, 4096 bits
};

extern velk_ssl_settings velk_ssl;

// Builds the context; 1 on success, 0 on the first failure (reported in the log).
int init_ssl();

void velk_ssl_allow_anonymous_ciphers();
void velk_ssl_use_high_ciphers();
void velk_ssl_use_default_ciphers();
void velk_ssl_set_certificate_chain_file(const char* name);
void velk_ssl_set_certificate_file(const char* name);
void velk_ssl_set_private_key_file(const char* name);
void velk_ssl_add_extra_certificate_chain_file(const char* name);
void velk_ssl_set_configure_hook(void (*hook)());
void velk_ssl_set_static_certificate(const char* pem);
void velk_ssl_set_static_private_key(const char* pem);
// Needs the context: call it after init_ssl.
void velk_ssl_set_password_callback(pem_password_cb* callback);

// The temporary Diffie-Hellman callback of the context (server role with DHE suites).
DH* get_tmp_dh_callback(SSL* ssl, int is_export, int key_length);
// Logs text and the oldest entry of the TLS library's error queue.
void log_ssl_failure(const char* text);

#endif
