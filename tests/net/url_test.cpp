// URL parsing and reference resolution, held to Go's net/url behaviour.
#include "net/url.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

TEST(URL, ParsesTheParts) {
  struct Case {
    const char* in;
    const char *scheme, *userinfo, *host, *path, *query, *fragment;
    const char *hostname, *port;
  } cases[] = {
      {"https://hub.navo.example", "https", "", "hub.navo.example", "", "", "", "hub.navo.example", ""},
      {"HTTP://User:pw@Hub.Example:8080/a/b?x=1&y#frag", "http", "User:pw", "Hub.Example:8080",
       "/a/b", "x=1&y", "frag", "Hub.Example", "8080"},
      {"http://[::1]:31857/api", "http", "", "[::1]:31857", "/api", "", "", "::1", "31857"},
      {"http://[fe80::1%25en0]/", "http", "", "[fe80::1%25en0]", "/", "", "", "fe80::1%25en0", ""},
      {"https://host:/p", "https", "", "host:", "/p", "", "", "host", ""},
      {"https://bücher.example/", "https", "", "bücher.example", "/", "", "", "bücher.example", ""},
      {"/relative/path?q", "", "", "", "/relative/path", "q", "", "", ""},
      {"//other.example/x", "", "", "other.example", "/x", "", "", "other.example", ""},
      {"mailto:someone", "mailto", "", "", "someone", "", "", "", ""},
  };
  for (const auto& c : cases) {
    auto u = parseURL(c.in);
    ASSERT_TRUE(u) << c.in << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.scheme) << c.in;
    EXPECT_EQ(u->userinfo, c.userinfo) << c.in;
    EXPECT_EQ(u->host, c.host) << c.in;
    EXPECT_EQ(u->path, c.path) << c.in;
    EXPECT_EQ(u->query, c.query) << c.in;
    EXPECT_EQ(u->fragment, c.fragment) << c.in;
    EXPECT_EQ(u->hostname(), c.hostname) << c.in;
    EXPECT_EQ(u->port(), c.port) << c.in;
  }
}

TEST(URL, RefusesWhatGoRefuses) {
  struct Case { const char* in; const char* want; } cases[] = {
      {"https://exa mple.com/", "parse \"https://exa mple.com/\": invalid character \" \" in host name"},
      {"https://host{}/", "invalid character \"{\" in host name"},
      {"http://host:80a/", "parse \"http://host:80a/\": invalid port \":80a\" after host"},
      {"http://host:65536/", "invalid port \":65536\" after host"},
      {"http://[::1/", "missing ']' in host"},
      {"http://[::1]x/", "invalid port \"x\" after host"},
      {"://host", "missing protocol scheme"},
      {"http://host/a\nb", "invalid control character in URL"},
      {"http://host/%zz", "invalid URL escape \"%zz\""},
      {"http://ho%41st/", "invalid URL escape \"%41\""},
      {"ftp ://host", "first path segment in URL cannot contain colon"},
      {"http://us er@host/", "invalid userinfo"},
  };
  for (const auto& c : cases) {
    auto u = parseURL(c.in);
    ASSERT_FALSE(u) << c.in;
    EXPECT_NE(u.error().message().find(c.want), std::string::npos)
        << c.in << " gave " << u.error().message();
  }
}

TEST(URL, WritesItselfBack) {
  auto u = parseURL("https://me:secret@hub.example:8443/api/x?wait=25#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->toString(), "https://me:secret@hub.example:8443/api/x?wait=25#top");
  EXPECT_EQ(u->toString(false), "https://me:secret@hub.example:8443/api/x?wait=25");
  EXPECT_EQ(u->redacted(), "https://me:xxxxx@hub.example:8443/api/x?wait=25");
  EXPECT_EQ(u->requestURI(), "/api/x?wait=25");
  EXPECT_EQ(u->effectivePort(), 8443);
  auto bare = parseURL("http://hub.example");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->requestURI(), "/");
  EXPECT_EQ(bare->effectivePort(), 80);
  EXPECT_EQ(parseURL("https://h")->effectivePort(), 443);
}

TEST(URL, ResolvesReferences) {
  // The examples of RFC 3986 section 5.4 that a Location header can carry.
  const URL base = *parseURL("http://a/b/c/d;p?q");
  struct Case { const char *ref, *want; } cases[] = {
      {"g", "http://a/b/c/g"},          {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},        {"/g", "http://a/g"},
      {"//g", "http://g"},              {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},      {"#s", "http://a/b/c/d;p?q"},
      {"", "http://a/b/c/d;p?q"},       {".", "http://a/b/c/"},
      {"..", "http://a/b/"},            {"../g", "http://a/b/g"},
      {"../..", "http://a/"},           {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},           {"g/../h", "http://a/b/c/h"},
      {"https://other:8443/x", "https://other:8443/x"},
  };
  for (const auto& c : cases) {
    auto ref = parseURL(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(resolveReference(base, *ref).toString(), c.want) << c.ref;
  }
}

}  // namespace
}  // namespace navo
