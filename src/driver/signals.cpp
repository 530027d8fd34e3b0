/*
 * A detached thread collects the blocked stop signals with sigwait, takes the registered output's
 * write lock, then raises the signal again under its default action, so the process still dies by
 * that signal.
 */
#include "signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include "memory.h"
#include "output.h"

namespace kestravin {

namespace {

// Null until guard_output runs; a stop signal before then ends the process without waiting.
edge_output* guarded = nullptr;
std::mutex guard;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void watch(sigset_t set) {
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  std::unique_lock<std::mutex> lock(guard);
  std::unique_ptr<std::lock_guard<std::mutex>> writing;
  // Still held at the raise, so no new block can start meanwhile.
  if (guarded) writing.reset(new std::lock_guard<std::mutex>(guarded->write_lock()));
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  // This thread inherited the blocked mask; without unblocking, the raised signal would just stay
  // pending.
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  ::_exit(128 + sig);  // not reached: the default action ends the process
}

}  // namespace

void watch_stop_signals() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  start_thread(watch, set).detach();
}

void guard_output(edge_output& out) {
  std::lock_guard<std::mutex> lock(guard);
  guarded = &out;
}

}  // namespace kestravin
