#pragma once

#include <stdexcept>

namespace esym {

// A failure caused by the input or the environment, not by a bug: bad input
// text or a failed read. The message is meant for the user, without a prefix.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace esym
