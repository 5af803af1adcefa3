// The update checker of the installed copy: about once a day, while the PC
// is not paired, it fetches the https manifest, and when that names a newer
// version it downloads the program file (streamed to disk through SHA-256),
// has the system validate its Authenticode signature, holds the signer
// against the build's pin, and starts it; the new file then installs itself
// over the running copy. Nothing that fails a check is ever started.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/format.h"
#include "base/result.h"
#include "base/version.h"
#include "net/http.h"
#include "update/authenticode.h"
#include "update/signerpin.h"

namespace navo {

class configStore;

inline constexpr std::size_t kMaxManifest = 16384;
inline constexpr std::int64_t kMaxDownload = 64 * 1048576;

// What one check came to: "disabled", "failed", "up to date", "refused",
// "launched" or "paired".
using updateOutcome = std::string;

struct updateManifest {
  std::string Version;
  std::string URL;
  std::string SHA256;  // trimmed and lower-cased once read
};

// Starts a downloaded, verified program file.
using updateLauncher = std::function<Result<>(const std::string& path)>;

// The waits between checks and their random parts: the real clock, or a
// test's.
struct updateClock {
  // Waits for d; true when the context ended first.
  std::function<bool(const Context&, Duration)> wait;
  // A uniformly random duration in [0, below).
  std::function<Duration(Duration below)> random;
};
updateClock realUpdateClock();

// The SHA-256 mismatch of a download; recognised through any wrapping.
const Error& errSHA256Mismatch();

struct checkResult {
  updateOutcome outcome;
  std::optional<Error> err;
  std::string launched;  // the program file started, when the outcome is "launched"
};

class updater {
 public:
  std::string manifestURL;
  signerPin pin;
  std::string current;  // this program's version text
  std::string dir;      // the download folder
  std::shared_ptr<HttpClient> client;
  std::shared_ptr<signerVerifier> verifier;  // null where the system has none
  std::function<bool()> paired;
  updateLauncher launch;
  updateClock clock = realUpdateClock();

  // The update task: returns when the context ends or at once when
  // updating is off.
  void run(const Context& ctx);
  // One full check.
  checkResult checkOnce(const Context& ctx);
  // Why updating is off; empty when it is on.
  std::string disabledReason() const;

  // The manifest, its version given back re-joined from its numbers.
  Result<updateManifest> fetchManifest(const Context& ctx);
  // The downloaded file, written and closed, then held (HeldFile) and
  // hashed through that handle: it is what the manifest names for as long
  // as it stays held. No file is left behind on failure.
  Result<HeldFile> download(const Context& ctx, const updateManifest& m);
  // GET of an https URL: a 200 reply whose announced length is within the
  // limit has its body handed to `body` as it arrives. Errors before the
  // body are the request's; once the body flows, they are its own.
  Result<> get(const Context& ctx, const std::string& url, std::int64_t limit, HttpBodySink& body);
  // Removes earlier downloads.
  void cleanOld();
};

// The updater of this build for the settings store and data folder, which
// must outlive it.
std::unique_ptr<updater> newUpdater(configStore& store, const std::string& dataDir,
                                    updateLauncher launch);

// A development build is one without a pinned signer: it never updates
// itself, and its version as people see it (the log's start line, -h, the
// local page) says so: "1.2.0-dev".
bool developmentBuild();
std::string versionText();

// parseVersion, joinVersion and versionNewer are in base/version.h.

// A client for the update host: 5 minutes per request, redirects followed
// only to https and at most 4 of them.
std::shared_ptr<HttpClient> httpsOnlyClient(std::shared_ptr<HttpClient> inner = newHttpClient());

// The -update-check report of one check on `u` (its launcher already made
// harmless), appended to out; the exit code. A file that would have been
// started is deleted once the check has let go of it.
int updateCheckReport(updater& u, const Context& ctx, std::string& out);
// -update-check: one check with this build's settings, printed on standard
// output; never installs anything. 0 up to date, paired or would install;
// 2 refused; 1 otherwise.
int runUpdateCheck();

}  // namespace navo
