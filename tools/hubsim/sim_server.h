// The simulator's HTTP server: the program's own connection loop (so that a
// handler can drop its connection without any reply, and stopping ends idle
// keep-alive connections at once), with the simulator's time limits.
#pragma once

#include "net/http_server.h"

namespace navo::hubsim_detail {

class SimServer : public httpServer {
 public:
  SimServer();
};

}  // namespace navo::hubsim_detail
