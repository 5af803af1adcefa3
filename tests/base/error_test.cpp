#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace navo {
namespace {

const Error& errSentinel() {
  static const Error e = Error::sentinel("this PC is no longer paired");
  return e;
}

Result<int> half(int v) {
  if (v % 2) return failf("%d is odd", v);
  return v / 2;
}

Result<int> quarter(int v) {
  int h = TRY(half(v));
  return TRY(half(h));
}

Result<> checkEven(int v) {
  TRY(half(v));
  return {};
}

TEST(Error, WrapKeepsSentinelAndStatusReachable) {
  Error wrapped = Error::wrap("polling", Error::wrap("request", errSentinel()));
  EXPECT_EQ(wrapped.message(), "polling: request: this PC is no longer paired");
  EXPECT_TRUE(wrapped.is(errSentinel()));
  // Same text, different identity.
  EXPECT_FALSE(Error("this PC is no longer paired").is(errSentinel()));
  EXPECT_FALSE(wrapped.is(Error::sentinel("other")));

  Error http = Error::wrap("upload", Error::http(409, "missing pieces"));
  EXPECT_EQ(http.httpStatus(), 409);
  EXPECT_EQ(Error("plain").httpStatus(), 0);
}

TEST(Error, TryPassesFailuresUp) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().message(), "3 is odd");
  EXPECT_TRUE(checkEven(4));
  EXPECT_EQ(checkEven(5).error().message(), "5 is odd");
}

}  // namespace
}  // namespace navo
