// WinHTTP's failure codes as texts: ours for the TLS failures (Wine's
// winhttp.dll has none for most of them), the code once and only once
// otherwise.
#include <gtest/gtest.h>

#include "base/text.h"
#include "net/http_backend.h"

namespace navo {
namespace {

TEST(WinHttpText, TlsFailuresReadAsSentences) {
  struct Case { unsigned long code; const char* want; } cases[] = {
      {12157, "the secure connection to the server couldn't be set up"},
      {12044, "the server asks for a client certificate"},
      {12045, "the server's certificate is not signed by a trusted authority"},
      {12038, "the server's certificate is not for this host name"},
      {12037, "the server's certificate has expired or is not yet valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(winhttpFailureText(c.code), c.want) << c.code;
}

TEST(WinHttpText, OtherCodesNameTheCodeOnce) {
  for (unsigned long code : {12004ul, 12019ul, 12183ul}) {
    const std::string text = winhttpFailureText(code);
    const std::string tag = "WinHTTP error " + std::to_string(code);
    const auto first = text.find(tag);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(tag, first + 1), std::string::npos) << text;
    EXPECT_TRUE(text == tag || endsWith(text, " (" + tag + ")")) << text;
  }
}

}  // namespace
}  // namespace navo
