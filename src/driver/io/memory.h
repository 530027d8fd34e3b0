// What happens when memory runs out: one message and exit status 1, from
// whichever thread finds out first.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace kestravin {

// Says "out of memory" once and ends the process with status 1; a second
// thread that runs out meanwhile waits for the end instead.
[[noreturn]] void out_of_memory();

// A thread that could not start; ends the process.
[[noreturn]] void cannot_start_thread(const std::system_error& e);

// Starts a thread or ends the process: unwinding past threads already
// running would abort it instead.
template <typename... Args>
std::thread start_thread(Args&&... args) {
  try {
    return std::thread(std::forward<Args>(args)...);
  } catch (const std::system_error& e) {
    cannot_start_thread(e);
  }
}

}  // namespace kestravin
