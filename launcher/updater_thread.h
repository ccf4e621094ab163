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

// The window that receives the progress of a run. The launcher_mw constructor attaches
// itself and its destructor detaches itself, both on the GUI thread; the updater thread
// hands a value over only while it holds the same lock and finds the window attached, so
// it never reaches a window that the toolkit has deleted (closed from outside).
void attach_progress_window(launcher_mw* mw);
void detach_progress_window(launcher_mw* mw);
// Updater thread: mw->post_download_progress(percent) when mw is still attached.
void post_progress_to_window(launcher_mw* mw, double percent);

// How long the process waits, before it ends, for a running update to stop at a safe point.
#define LAUNCHER_UPDATER_STOP_WAIT_MS 3000

// GUI thread, before the process ends ('Q', or OnExit after the window was closed): asks a
// running update to stop at its next safe point and waits up to wait_ms for it to stop or
// end. A thread that does neither in time either waits on the network, or saves the
// manifest or puts a file in place: the wait then goes on, without limit, until no such
// disk work is under way (and none starts after it); the process then ends at once with
// code, without the static destructors that the thread could still reach (the log, the
// paths). Returns when the process may end normally.
void stop_executable_updater_before_exit(int wait_ms, int code);

// Updater thread, at the run's safe points (its progress callbacks, where no file is being
// replaced and no manifest is being written): when a stop was asked for, the thread stays
// here for good and the process ends around it. save_pending, when given, is called first
// to write the manifest of the files already put in place.
void updater_safe_point(void (*save_pending)(void*), void* context);

#endif
