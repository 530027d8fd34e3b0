/*
 * Blocks the stop signals before other threads start, so that they inherit the mask and one
 * detached thread takes the signals with sigwait. That thread shares a single output pointer with
 * the run, under a mutex: registering another output replaces the first.
 */
#include "driver/run/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "driver/io/memory.h"
#include "driver/io/output.h"

namespace kestravin {

namespace {

edge_output* guarded = nullptr;
std::mutex guard;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(&set, sig);
  return set;
}

void watch(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  {
    std::lock_guard<std::mutex> lock(guard);
    if (guarded) guarded->stop_writing();
  }
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  // Unblocked in this thread alone, with the default action already restored, so raise() ends the
  // process by the signal itself and a parent sees that cause.
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  ::_exit(128 + sig);  // not reached: the default action ends the process
}

}  // namespace

void watch_stop_signals() {
  ::signal(SIGXFSZ, SIG_IGN);
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  start_thread(watch, set).detach();
}

void guard_output(edge_output& out) {
  std::lock_guard<std::mutex> lock(guard);
  guarded = &out;
}

void release_output(const edge_output& out) {
  std::lock_guard<std::mutex> lock(guard);
  if (guarded == &out) guarded = nullptr;
}

}  // namespace kestravin
