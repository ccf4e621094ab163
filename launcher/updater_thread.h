// The "executable updater" thread: one update run under the inter-process update lock.
#ifndef UPDATER_THREAD_H
#define UPDATER_THREAD_H

class launcher_mw;

// The update server's host name and the paths on it.
#define LAUNCHER_UPDATE_SERVER_HOST "updates.quorvane.net"
#define LAUNCHER_UPDATE_ROOT_PATH "/downloads/pellix_v3"
#define LAUNCHER_UPDATE_LIST_NAME "manifest_linux32_executables.txt.gz"

// GUI thread, with the update lock just taken: starts one update run on a new thread.
// Exits the process with code 1 when the thread cannot be started.
void start_executable_updater(launcher_mw* mw);

// The thread function; arg is the launcher_mw. Runs the update, releases the lock and
// sets updater_thread_finished. Returns 0.
int executable_updater_thread(void* arg);

#endif
