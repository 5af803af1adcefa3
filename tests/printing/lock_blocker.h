// Makes one printer lock impossible to obtain, the way a broken system
// would, so the unlocked fallback can be tried.
#pragma once

#include <memory>
#include <string>

namespace navo {

class LockBlocker {
 public:
  explicit LockBlocker(const std::string& key);
  ~LockBlocker();
  LockBlocker(const LockBlocker&) = delete;
  LockBlocker& operator=(const LockBlocker&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace navo
