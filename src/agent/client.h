// The agent's side of the Navo Hub print-agent API: pairing, hello, long
// polls for jobs, job results and file pieces, with the service's failures
// mapped to errors (HTTP errors carry their status; a refused token is
// errNoLongerPaired).
//
// A client never changes after it is built and holds no state between
// requests, so one session's tasks share it freely.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "net/http.h"
#include "base/json.h"
#include "base/result.h"
#include "base/text.h"
#include "settings/printer_ref.h"

namespace navo {

// "this PC is no longer paired with Navo Hub": a 401 to a request that
// carried a token. Recognise it with Error::is.
const Error& errNoLongerPaired();

struct Job {
  std::int64_t ID = 0;
  std::string Format;  // "zpl" or empty
  std::string Data;
  std::optional<PrinterRef> Printer;  // none: the agent's current printer
};

struct JobRecord {
  std::int64_t ID = 0;
  TimePoint At;
  std::string Printer;
  bool OK = false;
  std::string Error;
  // What to do about a label that failed for its printer's state; may be empty.
  std::string Advice;
  std::string ErrorKind;  // errorKindName() of the failure
  std::string Summary;    // the label's text in a few words (labelSummary)
};
ordered_json toJSON(const JobRecord& r);

struct pairResp {
  std::int64_t AgentID = 0;
  std::string Token;
  std::string ShopName;
};

struct helloResp {
  std::string ShopName;
  std::optional<PrinterRef> Printer;
  std::string LatestVersion;
  std::string DownloadURL;
};

struct fileResp {
  std::int64_t ID = 0;
  bool Duplicate = false;
  std::int64_t Received = 0;
};

// What the user typed as the Navo Hub address, as "scheme://host[:port]".
Result<std::string> normaliseBase(std::string_view typed);
// The typed pairing code without blanks, hyphens and tabs, upper-cased.
std::string normaliseCode(std::string_view typed);

// How one exchange of a client differs from the usual.
struct SendOptions {
  std::size_t maxReply = 0;  // 0: 4 MiB
  // Whether a second copy of the request is harmless (see HttpRequest).
  std::optional<bool> repeatable;
};

class client {
 public:
  static constexpr std::chrono::seconds requestLimit{45};

  // `limit` bounds every request; tests shorten it.
  client(std::string base, std::string token, std::shared_ptr<HttpClient> http,
         std::chrono::milliseconds limit = requestLimit);

  const std::string& token() const { return token_; }

  Result<pairResp> pair(const Context& ctx, const std::string& code, const std::string& machine) const;
  Result<helloResp> hello(const Context& ctx, const std::string& machine,
                          const std::vector<LocalPrinter>& printers) const;
  Result<std::vector<Job>> jobs(const Context& ctx, int waitSeconds) const;
  // Reports "printed", or "failed" with the print error's text.
  Result<> result(const Context& ctx, std::int64_t id, const std::optional<Error>& printErr) const;
  // The piece is sent as it stands, without a copy.
  Result<> putPiece(const Context& ctx, const std::string& uploadID, int index, HttpBody bytes) const;
  // The reply is filled also when Navo Hub answers 409 (missing pieces).
  Result<> finishFile(const Context& ctx, const std::string& uploadID, int chunks, const std::string& name,
                    fileResp& reply) const;

  // One JSON exchange: a body value (compact, "application/json") or none,
  // and a reply decoder or none. The decoder may move what it keeps out of
  // the parsed reply.
  using Decoder = std::function<Result<>(json&)>;
  Result<> do_(const Context& ctx, const std::string& method, const std::string& path,
             const std::optional<ordered_json>& body, const Decoder& reply,
             const SendOptions& opts = {}) const;
  Result<> send(const Context& ctx, const std::string& method, const std::string& path,
              const std::string& contentType, std::optional<HttpBody> body,
              const Decoder& reply, const SendOptions& opts = {}) const;

 private:
  std::string base_;
  std::string token_;
  std::shared_ptr<HttpClient> http_;
  std::chrono::milliseconds limit_;
};

}  // namespace navo
