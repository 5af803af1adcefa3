// Run-time loading: the fallback through the names, and the loader's own
// texts when a library or a function is missing.
#include "base/dynlib.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace navo {
namespace {

using testing::HasSubstr;

TEST(DynamicLibrary, TakesTheFirstNameThatLoads) {
  auto lib = DynamicLibrary::open({"libnavo-absent.so.1", "libc.so.6"});
  ASSERT_TRUE(lib) << lib.error().message();
  auto len = lib->symbol<decltype(::strlen)>("strlen");
  ASSERT_TRUE(len) << len.error().message();
  EXPECT_EQ((*len)("label"), 5u);

  // Moving hands the library over; the moved-from one has none.
  DynamicLibrary moved = std::move(*lib);
  EXPECT_TRUE(moved.symbol<decltype(::strlen)>("strlen"));
  EXPECT_FALSE(lib->symbol<decltype(::strlen)>("strlen"));
}

TEST(DynamicLibrary, SaysWhatIsMissing) {
  auto none = DynamicLibrary::open({"libnavo-absent.so.1", "libnavo-absent.so"});
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().message(), HasSubstr("libnavo-absent.so.1: cannot open shared object file"));
  EXPECT_THAT(none.error().message(), HasSubstr("; libnavo-absent.so: cannot open shared object file"));

  auto libc = DynamicLibrary::open({"libc.so.6"});
  ASSERT_TRUE(libc);
  decltype(&::strlen) fn = &::strlen;
  auto bound = libc->bind(fn, "navo_no_such_function");
  ASSERT_FALSE(bound);
  EXPECT_THAT(bound.error().message(), HasSubstr("undefined symbol: navo_no_such_function"));
  EXPECT_EQ(fn, &::strlen);  // untouched
}

}  // namespace
}  // namespace navo
