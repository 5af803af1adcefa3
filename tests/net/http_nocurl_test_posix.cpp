// The HTTP client when the libcurl found is broken (a stand-in that defines
// nothing comes first on the library path): requests fail with the reason,
// every time, instead of crashing or pretending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/http.h"

namespace navo {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

TEST(HttpWithoutLibcurl, RequestsFailWithTheReason) {
  auto http = newHttpClient();
  for (int i = 0; i < 2; ++i) {
    HttpRequest req;
    req.url = "http://127.0.0.1:9/jobs";
    auto r = http->send(Context::background(), req);
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message(), StartsWith("Get \"http://127.0.0.1:9/jobs\": libcurl couldn't be loaded: "));
    EXPECT_THAT(r.error().message(), HasSubstr("libcurl.so.4: undefined symbol: curl_global_init"));
  }
}

}  // namespace
}  // namespace navo
