// Runs the node host and waits, polling with a deadline, for its port file.
#include "tests/update/update_host.h"

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"

namespace navo {

UpdateHost::UpdateHost(const std::string& root, int port) {
  static int serial = 0;
  const std::string portFile = std::string(NAVO_TEST_BUILD_DIR) + "/update-host-" +
                               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                               "-" + std::to_string(serial++) + ".port";
  auto child = startProcess(NAVO_TEST_NODE, {std::string(NAVO_TEST_SOURCE_DIR) + "/update_host.mjs",
                                             std::string(NAVO_TEST_PKI_DIR) + "/localhost.pem",
                                             std::string(NAVO_TEST_PKI_DIR) + "/tls.key", root,
                                             std::to_string(port), portFile});
  if (!child) {
    error_ = child.error().message();
    return;
  }
  child_ = std::move(*child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto text = readFile(portFile); text && !text->empty()) {
      std::int64_t p = 0;
      if (parseInt64(*text, p)) port_ = static_cast<int>(p);
      (void)removeFile(portFile);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "the update host didn't start within 20 seconds";
}

UpdateHost::~UpdateHost() {
  if (port_ != 0 && fetch("/quit")) (void)child_.wait();
}

std::string UpdateHost::url(std::string_view pathAndQuery) const {
  return "https://localhost:" + std::to_string(port_) + std::string(pathAndQuery);
}

Result<HttpResponse> UpdateHost::fetch(std::string_view pathAndQuery) {
  HttpRequest req;
  req.url = url(pathAndQuery);
  req.timeout = std::chrono::seconds(10);
  return client_->send(Context::background(), req);
}

std::vector<std::string> UpdateHost::requests() {
  std::vector<std::string> out;
  auto r = fetch("/requests");
  if (!r) return out;
  auto list = parseJSON(r->body);
  if (list && list->is_array())
    for (const auto& item : *list) out.push_back(item.get<std::string>());
  return out;
}

std::string queryEscape(std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace navo
