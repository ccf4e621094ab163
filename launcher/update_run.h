// One update run of the client images, on the "executable updater" thread: fetch the
// server's file list, pick the files to download and have the updater fetch them.
#ifndef UPDATE_RUN_H
#define UPDATE_RUN_H

class launcher_mw;

// Runs one update. user is the window that receives the progress (may be NULL). 1 when
// the run got as far as selecting files (whatever the downloads did), 0 when it stopped
// early (list not fetched, folder or temporary file unusable).
int run_executable_updater(launcher_mw* user, const char* host, const char* root,
                           const char* list_name, const char* manifest_path,
                           const char* destination_path, const char* temporary_file);

// The run's own message output: the text and a line feed into the debug log (above log
// level 0), then every standard output stream is flushed.
void updater_print(const char* text);

// Callbacks of the list fetch and the updater; user is the launcher_mw or NULL.
int manifest_fetch_progress_callback(void* user, int received, int expected);
void updater_message_callback(void* user, const char* text);
int updater_dot_callback(void* user, int received, int total);
void updater_percent_callback(void* user, double done, double total);

#endif
