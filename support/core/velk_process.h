// Starting other programs: the boot exec that replaces the launcher with a client image,
// a detached child start, a plausibility test of an image file and the web browser.
#ifndef VELK_PROCESS_H
#define VELK_PROCESS_H

// Makes path executable (0700) and replaces the process with it; returns only on failure.
// argv is NULL-terminated, its first element the program name, and passed on unchanged.
void velk_boot_exec(const char* path, char* const argv[]);

// Makes path executable and starts it as a detached child in a session of its own; 1 or 0.
int velk_fork_exec(const char* path, char* const argv[]);

// 1 when the file cannot be opened or is shorter than 100 bytes, else 0.
int velk_is_boot_file_bad(const char* path);

// Runs the web browser "firefox" on url and waits for it; 1 when it ended normally
// (whatever its exit code, so also when no browser is installed), 0 when it was ended by
// a signal or no child process could be made. The address is handed over as one
// argument; no shell is involved.
int velk_http_fork(const char* url);

#endif
