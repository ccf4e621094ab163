// Start-up steps whose real operations are not built yet. Each placeholder does the
// least that lets the start-up sequence run; it is removed when the real step lands.
#ifndef PLACEHOLDER_STEPS_H
#define PLACEHOLDER_STEPS_H

class launcher_mw;

// TLS start-up check.
int placeholder_ssl_startup();

// Update lock and the updater thread: the lock is never obtained.
int placeholder_make_lock_directory(const char* path);
int placeholder_lock_file(const char* path);
void placeholder_start_executable_updater(launcher_mw* mw);

#endif
