// The application's TLS start-up: runs the process-wide TLS set-up once on the GUI
// thread, before any TLS connection is opened.
#ifndef VELK_SSL_STARTUP_H
#define VELK_SSL_STARTUP_H

// 1 when the TLS set-up succeeded; 0 after logging that it is broken.
int velk_ssl_startup();

#endif
