// The program as a browser runs its extension host: started with the
// extension's origin, one status request written, and its standard input
// held open (as the browser holds it while the extension is connected)
// until the test lets go.
#pragma once

#include <future>
#include <string>
#include <thread>

#include "base/result.h"
#include "tests/support/pipe_process.h"

namespace navo {

class BrowserHost {
 public:
  // Starts `exe` as the host for `origin` ("chrome-extension://<id>/").
  BrowserHost(const std::string& exe, const std::string& origin);
  // Lets go and waits for the end.
  ~BrowserHost();

  // Closes the host's input, as the browser does when the extension lets
  // go; the host then ends (if it has not ended already).
  void release();
  // Releases, waits for the end; the exit code and all that it wrote.
  Result<PipeRun> finish();

 private:
  std::promise<void> released_;
  bool releasedOnce_ = false;
  std::future<Result<PipeRun>> run_;
};

}  // namespace navo
