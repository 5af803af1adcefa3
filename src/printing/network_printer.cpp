// Network label printers: the bytes over one plain TCP connection, nothing
// read back.
#include "printing/network_printer.h"

#include "printing/print.h"
#include "base/text.h"
#include "net/tcp.h"

namespace navo {

std::string networkAddress(const std::string& host, std::int64_t port) {
  if (port <= 0) port = defaultPrinterPort;
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

Result<> printNetworkWithin(const Context& ctx, const std::string& host, std::int64_t port,
                            std::string_view data, std::chrono::milliseconds connectTimeout,
                            std::chrono::milliseconds ioTimeout) {
  if (host.empty()) return fail("the network printer has no address");
  if (port <= 0) port = defaultPrinterPort;
  // The host comes from Navo Hub or the settings: an error quotes a part of it.
  const std::string address = clipText(networkAddress(host, port));
  auto conn = TcpConn::dial(ctx, host, port, connectTimeout);
  if (!conn) return failWrap("couldn't reach the printer at " + address, conn.error());
  // A deadline that cannot be set leaves the write unbounded; the write
  // itself still reports every failure.
  (void)conn->setDeadline(TcpConn::Clock::now() + ioTimeout);
  if (auto w = conn->writeAll(data); !w)
    return failf("sending to the printer at %s failed: %v", address, w.error());
  return {};
}

Result<> printNetwork(const Context& ctx, const std::string& host, std::int64_t port,
                      std::string_view data) {
  return printNetworkWithin(ctx, host, port, data, networkConnectTimeout, networkIOTimeout);
}

}  // namespace navo
