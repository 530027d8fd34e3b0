// A running 128-bit digest (XXH3-128) of a byte stream: of a list as read,
// and of the edge list as it reaches its file, so that a run record names
// the very bytes it vouches for. Not cryptographic: it guards against
// accidents (another run's file, an edited record), not against forgery.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kestravin {

class content_digest {
 public:
  content_digest();
  ~content_digest();
  content_digest(const content_digest& other);
  content_digest& operator=(const content_digest& other);

  void add(const void* data, size_t size);
  // Of every byte added so far, in 32 lowercase hex digits; more may be
  // added after.
  std::string hex() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace kestravin
