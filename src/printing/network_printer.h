// Raw printing to a network label printer, with its time limits as
// parameters so that the limits themselves can be tried quickly.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/result.h"

namespace navo {

inline constexpr std::int64_t defaultPrinterPort = 9100;
inline constexpr std::chrono::seconds networkConnectTimeout{10};
inline constexpr std::chrono::seconds networkIOTimeout{10};

// The dial address: "host:port", or "[host]:port" for an IPv6 literal; a
// port of 0 or below is the default port.
std::string networkAddress(const std::string& host, std::int64_t port);

// printNetwork with the connect limit (the name lookup included) and the I/O
// deadline (counted from the moment the connection is open) given.
Result<> printNetworkWithin(const Context& ctx, const std::string& host, std::int64_t port,
                            std::string_view data,
                            std::chrono::milliseconds connectTimeout,
                            std::chrono::milliseconds ioTimeout);

}  // namespace navo
