#include "driver/io/memory.h"

#include <unistd.h>

#include <atomic>
#include <string>

#include "driver/io/messages.h"

namespace kestravin {

void out_of_memory() {
  static std::atomic_flag said = ATOMIC_FLAG_INIT;
  if (said.test_and_set()) {
    for (;;) ::pause();
  }
  say("out of memory\n");
  ::_exit(1);
}

void cannot_start_thread(const std::system_error& e) {
  // A thread that cannot start lacks memory for its stack, nearly always.
  if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
    out_of_memory();
  say(std::string("can't start threads: ") + e.what() + "\n");
  ::_exit(1);
}

}  // namespace kestravin
