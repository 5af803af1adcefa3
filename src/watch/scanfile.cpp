// The watched folder's shared pieces: the errors its operations give.
#include "watch/scanfile.h"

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

}  // namespace navo
