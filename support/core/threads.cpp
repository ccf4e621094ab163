// Threads, sleep, the thread blocker and the global lock file.
#include "velk_threads.h"

#include <ctime>
#include <new>

#include "velk.h"
#include "velk_files.h"

// Set to 1 only while velk_global_lock_fd holds a lock taken by velk_global_lock;
// velk_global_unlock does nothing and returns 0 while this is 0.
int velk_global_lock_held = 0;
int velk_global_lock_fd = -1;

// Runs on the new thread and takes ownership of the start record, deleting it once the function
// returns; the function's int result is dropped.
void* velk_thread_main(void* record) {
  velk_thread_start_record* start = static_cast<velk_thread_start_record*>(record);
  start->function(start->argument);
  delete start;
  return nullptr;
}

int velk_thread_create(const char* /*name*/, int (*function)(void*), void* argument) {
  // The nothrow form lets a failed allocation reach the error report below instead of throwing.
  velk_thread_start_record* record = new (std::nothrow) velk_thread_start_record;
  if (record != nullptr) {
    record->function = function;
    record->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      pthread_t thread;
      // The thread is detached, so nobody joins it and the record is freed by velk_thread_main;
      // when setting the detach state fails, short-circuiting skips pthread_create.
      int created = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                    pthread_create(&thread, &attributes, velk_thread_main, record) == 0;
      pthread_attr_destroy(&attributes);
      if (created) return 1;
    }
    // Reached only when no thread was started, so the record is still owned here.
    delete record;
  }
  hook_debug_print("Error in velk_thread_create(), thread create failed?", VELK_MSG_RESOURCE,
                   VELK_CAT_THREADS);
  return 0;
}

int velk_sleep_ms(int milliseconds) {
  struct timespec request;
  request.tv_sec = milliseconds / 1000;
  // 2500 milliseconds gives 2 seconds and 500000000 nanoseconds.
  request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  return nanosleep(&request, nullptr);
}

// counter holds unblocks not yet taken by block, so an unblock that comes before its block is not
// lost.
velk_thread_blocker::velk_thread_blocker() : counter(0) {
  pthread_mutex_init(&mutex, nullptr);
  pthread_cond_init(&condition, nullptr);
}

velk_thread_blocker::~velk_thread_blocker() {
  if (counter != 0) {
    hook_debug_print("Error in ~velk_thread_blocker(), unblock counter was nonzero on destruct?",
                     VELK_MSG_ERROR, VELK_CAT_THREADS);
    return;
  }
  pthread_mutex_destroy(&mutex);
  pthread_cond_destroy(&condition);
}

void velk_thread_blocker::unblock() {
  pthread_mutex_lock(&mutex);
  pthread_cond_signal(&condition);
  ++counter;
  pthread_mutex_unlock(&mutex);
}

void velk_thread_blocker::block() {
  pthread_mutex_lock(&mutex);
  while (counter <= 0) pthread_cond_wait(&condition, &mutex);
  --counter;
  pthread_mutex_unlock(&mutex);
}

int velk_global_lock(const char* path) {
  // Set before the attempt and cleared again when velk_lock_file returns a negative descriptor.
  velk_global_lock_held = 1;
  velk_global_lock_fd = velk_lock_file(path);
  if (velk_global_lock_fd < 0) {
    velk_global_lock_held = 0;
    return 0;
  }
  return 1;
}

int velk_global_unlock() {
  if (!velk_global_lock_held) return 0;
  int result = velk_unlock_file(velk_global_lock_fd);
  // Cleared whatever velk_unlock_file returned.
  velk_global_lock_held = 0;
  return result;
}
