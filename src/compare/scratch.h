// A thread's working memory for one kind of call, reused from call to call:
// its buffers grow to the largest call and stay. The state's type is
// defined in the one file that uses it; the rest of the program sees it
// declared only, and that file instantiates the holder
// (`template class scratch<its_state>;`).
#pragma once

#include <memory>

namespace kestravin {

template <class State>
class scratch {
 public:
  scratch();
  ~scratch();
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  State& get() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

template <class State>
scratch<State>::scratch() : state_(std::make_unique<State>()) {}
template <class State>
scratch<State>::~scratch() = default;

}  // namespace kestravin
