#include "base/error.h"

#include <gtest/gtest.h>

#include "base/context.h"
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

TEST(Error, KindsAreFoundThroughWrapsAndNamedForThePage) {
  const Error refused = Error("connection refused").withKind(ErrorKind::connect);
  EXPECT_EQ(refused.message(), "connection refused");
  const struct {
    Error e;
    const char* name;
  } cases[] = {
      {Error::wrap("polling", Error::wrap("Get \"x\"", refused)), "connect"},
      {Error("no such host").withKind(ErrorKind::lookup), "lookup"},
      {Error::wrap("hello", Error("handshake failed").withKind(ErrorKind::tls)), "tls"},
      {Error::wrap("Get \"x\"", errDeadlineExceeded()), "timeout"},
      {Error::wrap("pairing", Error::http(404, "unknown code")), "http"},
      // The nearest kind wins over an outer status or an inner one.
      {Error::wrap("sending", Error("timed out").withKind(ErrorKind::timeout)).withKind(ErrorKind::connect), "connect"},
      {Error("paper out"), ""},
      {Error::wrap("stopping", errCanceled()), ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(errorKindName(c.e), c.name) << c.e.message();
  // A marked sentinel is still that sentinel.
  EXPECT_TRUE(Error(errDeadlineExceeded()).withKind(ErrorKind::timeout).is(errDeadlineExceeded()));
}

TEST(Error, TryPassesFailuresUp) {
  EXPECT_EQ(quarter(8).value(), 2);
  EXPECT_EQ(quarter(6).error().message(), "3 is odd");
  EXPECT_TRUE(checkEven(4));
  EXPECT_EQ(checkEven(5).error().message(), "5 is odd");
}

}  // namespace
}  // namespace navo
