// The https update host of update_host.mjs, started for a test and stopped
// with it, and the system's trust in the test PKI's root.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/process.h"
#include "net/http.h"

namespace navo {

// Makes the system's HTTPS trust the test root: the SSL_CERT_FILE variable
// on Linux, the machine's Root store on Windows (Wine's prefix).
void trustTestRoot();

class UpdateHost {
 public:
  // Serves the files under `root` besides its own routes; port 0 takes a
  // free one. Check ok() before use.
  explicit UpdateHost(const std::string& root, int port = 0);
  ~UpdateHost();
  UpdateHost(const UpdateHost&) = delete;
  UpdateHost& operator=(const UpdateHost&) = delete;

  bool ok() const { return port_ != 0; }
  const std::string& error() const { return error_; }
  // "https://localhost:<port>" followed by the path and query.
  std::string url(std::string_view pathAndQuery) const;
  // The paths asked for so far, with their queries.
  std::vector<std::string> requests();

 private:
  Result<HttpResponse> fetch(std::string_view pathAndQuery);

  Child child_;
  int port_ = 0;
  std::string error_;
  std::shared_ptr<HttpClient> client_ = newHttpClient();
};

// Every byte but the unreserved ones %-escaped, for a query value.
std::string queryEscape(std::string_view s);

}  // namespace navo
