// Threads, sleep, the counting thread blocker and the process-wide lock file.
#ifndef VELK_THREADS_H
#define VELK_THREADS_H

#include <pthread.h>

// Owned by the thread it starts; released when the thread function returns.
struct velk_thread_start_record {
  int (*function)(void*);
  void* argument;
};

// Starts a detached thread running function(argument); 1 on success, 0 on failure.
// The name is for the reader of the code only.
int velk_thread_create(const char* name, int (*function)(void*), void* argument);

// Entry function of every thread started by velk_thread_create.
void* velk_thread_main(void* record);

// One nanosleep; a sleep cut short by a signal is not resumed. Returns nanosleep's result.
int velk_sleep_ms(int milliseconds);

// Counts unblock calls; each block consumes one, waiting while none is left.
class velk_thread_blocker {
public:
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  int counter;

  velk_thread_blocker();
  ~velk_thread_blocker();
  velk_thread_blocker(const velk_thread_blocker&) = delete;
  velk_thread_blocker& operator=(const velk_thread_blocker&) = delete;

  void unblock();
  void block();
};

// The process-wide lock file: taken once, released once.
extern int velk_global_lock_held;
extern int velk_global_lock_fd;

int velk_global_lock(const char* path);
int velk_global_unlock();

#endif
