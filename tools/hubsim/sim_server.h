// An httplib server whose connections run in a loop of the simulator's own,
// so that a handler can drop its connection without any reply and stopping
// ends idle keep-alive connections at once instead of after their time-out.
#pragma once

#include <atomic>

#include <httplib.h>

namespace navo::hubsim_detail {

class SimServer : public httplib::Server {
 public:
  SimServer();
  // From inside a handler: closes this request's connection; nothing of the
  // reply reaches the client.
  static void dropConnection();
  // Idle connections close and no further request is read from them.
  void beginStop() { stopping_ = true; }
  void resume() { stopping_ = false; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  std::atomic<bool> stopping_{false};
};

}  // namespace navo::hubsim_detail
