// Proxy settings from the environment (HTTP_PROXY, HTTPS_PROXY, NO_PROXY)
// in the forms WinHTTP takes: a proxy name without credentials, the
// credentials apart, and a bypass list of its own wildcard patterns. Pure
// text work, so that it is tried on every system.
#pragma once

#include <string>
#include <string_view>

namespace navo {

struct ProxySetting {
  std::string server;  // "host:port" or "host"; empty when none is set
  std::string user, password;  // percent-decoded; empty when none given
};

// One proxy variable's value: an optional scheme, optional user
// information and the host with its port; a path after it is ignored.
ProxySetting parseProxyValue(std::string_view value);

// NO_PROXY as WinHTTP's bypass list, entries joined with ";". As for Go's
// clients: "example.com" stands for the name and every name under it,
// ".example.com" and "*.example.com" for the names under it only, "*" for
// every host, and an address block such as 10.0.0.0/8 for the addresses in
// it (on whole octets; a block WinHTTP cannot express is left out).
std::string winHttpBypassList(std::string_view noProxy);

}  // namespace navo
