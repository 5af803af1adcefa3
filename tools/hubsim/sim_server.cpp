// The simulator's server limits.
#include "sim_server.h"

namespace navo::hubsim_detail {
namespace {

httpServer::Limits simLimits() {
  httpServer::Limits l;
  l.header = l.read = l.write = l.keepAlive = httpServer::millis(5000);
  l.maxRequests = 1000;
  return l;
}

}  // namespace

SimServer::SimServer() : httpServer(simLimits()) {
  // A pool as large as the tests need: long polls and idle keep-alives hold
  // a worker each.
  new_task_queue = [] { return new httplib::ThreadPool(64); };
}

}  // namespace navo::hubsim_detail
