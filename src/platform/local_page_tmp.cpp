#include "platform/local_page_tmp.h"

#include "printing/tcp.h"

namespace navo {
bool portInUse(int port) { return TcpConn::dial(Context::background(), "127.0.0.1", port, std::chrono::milliseconds(500)).has_value(); }
}  // namespace navo
