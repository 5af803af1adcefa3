// The watched folder's shared pieces: the errors its operations give, and
// how a held scan moves and ends (closing it is each system's own).
#include "watch/scanfile.h"

#include <utility>

namespace navo {

const Error& errNotRegular() {
  static const Error e = Error::sentinel("not a regular file");
  return e;
}

const Error& errInUse() {
  static const Error e = Error::sentinel("another program has it open");
  return e;
}

const Error& errNameTaken() {
  static const Error e = Error::sentinel("the name is taken");
  return e;
}

// A moved-from scan holds nothing and closes nothing.
ScanFile::ScanFile(ScanFile&& o) noexcept
    : handle_(o.handle_), path_(std::move(o.path_)), stamp_(o.stamp_) {
  o.handle_ = -1;
}

ScanFile& ScanFile::operator=(ScanFile&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    path_ = std::move(o.path_);
    stamp_ = o.stamp_;
    o.handle_ = -1;
  }
  return *this;
}

ScanFile::~ScanFile() { close(); }

}  // namespace navo
