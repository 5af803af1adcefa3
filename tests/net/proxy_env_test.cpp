// The proxy variables in the forms WinHTTP takes.
#include "net/proxy_env.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(ProxyEnv, CredentialsComeOffTheProxyName) {
  struct Case { const char *value, *server, *user, *password; } cases[] = {
      {"http://proxy.shop:3128", "proxy.shop:3128", "", ""},
      {"proxy.shop:3128/", "proxy.shop:3128", "", ""},
      {"http://anna:s%40cret@proxy.shop:3128/", "proxy.shop:3128", "anna", "s@cret"},
      {"https://dom%5Canna@10.0.0.1:8080", "10.0.0.1:8080", "dom\\anna", ""},
      {"  http://a:b:c@[::1]:3128  ", "[::1]:3128", "a", "b:c"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    const ProxySetting p = parseProxyValue(c.value);
    EXPECT_EQ(p.server, c.server) << c.value;
    EXPECT_EQ(p.user, c.user) << c.value;
    EXPECT_EQ(p.password, c.password) << c.value;
  }
}

TEST(ProxyEnv, NoProxyBecomesWinHttpPatterns) {
  struct Case { const char *noProxy, *bypass; } cases[] = {
      {".example.com", "*.example.com"},
      {"*.example.com", "*.example.com"},
      {"Example.com", "example.com;*.example.com"},
      {"*", "*"},
      {" 192.168.1.7 , [::1] ,, ", "192.168.1.7;[::1]"},
      {"10.0.0.0/8,172.16.0.0/16,192.168.5.0/24,10.1.2.3/32,10.0.0.0/12", "10.*;172.16.*;192.168.5.*;10.1.2.3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(winHttpBypassList(c.noProxy), c.bypass) << c.noProxy;
}

}  // namespace
}  // namespace navo
