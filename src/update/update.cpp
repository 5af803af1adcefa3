// The update checker: the schedule, one check in its fixed order, and the
// manifest and download with their limits.
#include "update/update.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "base/version.h"
#include "net/url.h"
#include "settings/config.h"
#include "settings/logging.h"
#include "update/build_settings.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

constexpr auto kRequestLimit = 5min;
constexpr int kMaxRequests = 5;  // the first and four redirects

const Error& errManifestTooLarge() {
  static const Error e = Error::sentinel("update manifest is too large");
  return e;
}

// Keeps the manifest's bytes, one past the limit at most.
class ManifestBody final : public HttpBodySink {
 public:
  Result<> begin(const HttpResponse&) override { return {}; }
  Result<> write(std::string_view b) override {
    data.append(b.substr(0, kMaxManifest + 1 - data.size()));
    if (data.size() > kMaxManifest) return fail(errManifestTooLarge());
    return {};
  }
  std::string data;
};

// Streams the program file to a new file in the download folder, one byte
// past the limit at most. Its hash is taken later, through the handle that
// holds the closed file.
class DownloadBody final : public HttpBodySink {
 public:
  DownloadBody(const std::string& dir, const std::string& name) : dir_(dir), name_(name) {}

  Result<> begin(const HttpResponse&) override {
    begun = true;
    TRY(makeOwnFolder(dir_));
    file = TRY(createTempFile(dir_, "navo-print-" + name_ + "-", ".exe"));
    return {};
  }
  Result<> write(std::string_view b) override {
    b = b.substr(0, static_cast<std::size_t>(kMaxDownload + 1 - copied));
    TRY(file->file.write(b));
    copied += static_cast<std::int64_t>(b.size());
    if (copied > kMaxDownload) return failf("download is over %d MB", kMaxDownload / 1048576);
    return {};
  }

  bool begun = false;  // the request got through; errors from here on are the copy's
  std::optional<TempFile> file;
  std::int64_t copied = 0;

 private:
  const std::string& dir_;
  const std::string& name_;
};

// The SHA-256 of everything the held file holds, read through its handle.
Result<std::string> heldSha256(const HeldFile& f) {
  Sha256Hasher hash;
  TRY(f.readAll([&](std::string_view piece) { hash.update(piece); }));
  return hexLower(hash.finish());
}

// How many numbers of a version the download's name shows: all that a
// program file's own version can hold, so that no version text, however
// long, makes a name the system refuses.
constexpr std::size_t kNameParts = 4;

// Checks a reply's head before its body goes on to the caller's sink.
class CheckedBody final : public HttpBodySink {
 public:
  CheckedBody(std::int64_t limit, HttpBodySink& to) : limit_(limit), to_(to) {}
  Result<> begin(const HttpResponse& head) override {
    if (head.status != 200) return failf("HTTP %d", head.status);
    std::int64_t announced = 0;
    if (parseInt64(head.header("Content-Length"), announced) && announced > limit_)
      return failf("%d bytes is over the %d-byte limit", announced, limit_);
    return to_.begin(head);
  }
  Result<> write(std::string_view b) override { return to_.write(b); }

 private:
  std::int64_t limit_;
  HttpBodySink& to_;
};

class HttpsOnlyClient final : public HttpClient {
 public:
  explicit HttpsOnlyClient(std::shared_ptr<HttpClient> inner) : inner_(std::move(inner)) {}
  Result<HttpResponse> send(const Context& ctx, const HttpRequest& req) override {
    HttpRequest r = req;
    r.timeout = kRequestLimit;
    r.onRedirect = [](const std::string& to, int requestsMade) -> Result<bool> {
      auto u = parseURL(to);
      if (!u || u->scheme != "https") return fail("redirect off https refused");
      if (requestsMade >= kMaxRequests) return fail("too many redirects");
      return true;
    };
    return inner_->send(ctx, r);
  }

 private:
  std::shared_ptr<HttpClient> inner_;
};

Result<updateManifest> decodeManifest(std::string_view text) {
  const json doc = TRY(parseJSON(text));
  if (!doc.is_object()) return fail("the manifest isn't a JSON object");
  updateManifest m;
  TRY(readMember(doc, "version", m.Version));
  TRY(readMember(doc, "url", m.URL));
  TRY(readMember(doc, "sha256", m.SHA256));
  return m;
}

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

checkResult outcome(std::string word, std::optional<Error> err = std::nullopt) {
  return {std::move(word), std::move(err)};
}

}  // namespace

const Error& errSHA256Mismatch() {
  static const Error e = Error::sentinel("SHA-256 doesn't match the manifest");
  return e;
}

updateClock realUpdateClock() {
  auto gen = std::make_shared<std::mt19937_64>(std::random_device{}());
  auto mu = std::make_shared<std::mutex>();
  return {[](const Context& ctx, Duration d) { return ctx.wait(d); },
          [gen, mu](Duration below) {
            std::lock_guard lock(*mu);
            std::uniform_int_distribution<Duration::rep> pick(0, below.count() - 1);
            return Duration(pick(*gen));
          }};
}

std::string updater::disabledReason() const {
  if (!pin.enabled()) return "no pinned signer in this build (dev build)";
  if (!verifier) return "verifying signatures isn't supported on this OS";
  if (!startsWith(manifestURL, "https://")) return "update manifest URL isn't https";
  return "";
}

void updater::run(const Context& ctx) {
  if (const std::string why = disabledReason(); !why.empty()) {
    logf("auto-update off: %s", why);
    return;
  }
  Duration wait = Duration(60s) + clock.random(540s);
  for (;;) {
    if (clock.wait(ctx, wait)) return;
    const checkResult r = checkOnce(ctx);
    if (r.err) {
      logf("auto-update %s: %v", r.outcome, *r.err);
    } else if (r.outcome == "launched") {
      logf("auto-update: verified new version launched; it installs itself and restarts Navo Print");
    }
    wait = Duration(24h) + clock.random(2h);
  }
}

checkResult updater::checkOnce(const Context& ctx) {
  if (const std::string why = disabledReason(); !why.empty()) return outcome("disabled", Error(why));
  if (paired()) return outcome("paired");
  cleanOld();
  auto m = fetchManifest(ctx);
  if (!m) return outcome("failed", m.error());
  if (!versionNewer(m->Version, current)) return outcome("up to date");
  // Held from here until the new process has started: every check below
  // reads the file that the launch then starts.
  auto held = download(ctx, *m);
  if (!held) return outcome(held.error().is(errSHA256Mismatch()) ? "refused" : "failed", held.error());

  // From here every way out but a launch removes the file.
  const std::string path = held->path();
  auto giveUp = [&](std::string word, std::optional<Error> err) {
    held->close();
    (void)removeFile(path);
    return outcome(std::move(word), std::move(err));
  };
  auto chain = verifier->SignerChain(*held);
  if (!chain)
    return giveUp("refused", Error(format("version %s: signature check failed: %v", m->Version,
                                          chain.error())));
  if (auto ok = checkSigner(*chain, pin); !ok)
    return giveUp("refused", Error(format("version %s: not signed by us: %v", m->Version, ok.error())));
  // A genuine older build offered under a newer version's name.
  auto fileVersion = verifier->ProgramVersion(*held);
  if (!fileVersion)
    return giveUp("refused", Error(format("version %s: %v", m->Version, fileVersion.error())));
  if (versionNewer(*fileVersion, m->Version) || versionNewer(m->Version, *fileVersion) ||
      !versionNewer(*fileVersion, current))
    return giveUp("refused", Error(format("the downloaded file is version %s, not %s", *fileVersion, m->Version)));
  if (paired()) return giveUp("paired", std::nullopt);
  if (auto started = launch(path); !started)
    return giveUp("failed", Error(format("starting version %s: %v", m->Version, started.error())));
  checkResult done = outcome("launched");
  done.launched = path;
  return done;
}

Result<> updater::get(const Context& ctx, const std::string& url, std::int64_t limit,
                      HttpBodySink& body) {
  auto u = parseURL(url);
  if (!u || u->scheme != "https") return failf("%q isn't an https URL", url);
  HttpRequest req;
  req.url = url;
  req.headers = {{"User-Agent", "NavoPrint/" + current}};
  CheckedBody checked(limit, body);
  req.sink = &checked;
  auto resp = TRY(client->send(ctx, req));
  if (resp.bodyError) return fail(*resp.bodyError);
  return {};
}

Result<updateManifest> updater::fetchManifest(const Context& ctx) {
  ManifestBody body;
  if (auto got = get(ctx, manifestURL, kMaxManifest, body); !got) {
    if (got.error().is(errManifestTooLarge())) return fail(errManifestTooLarge());
    return failWrap("update manifest", got.error());
  }
  auto decoded = decodeManifest(body.data);
  if (!decoded) return failWrap("update manifest", decoded.error());
  updateManifest m = std::move(*decoded);
  m.SHA256 = toLowerASCII(trimSpace(m.SHA256));
  const auto version = parseVersion(m.Version);
  if (!version) return failf("update manifest: bad version %q", m.Version);
  // From here on the version is only its numbers: the raw text could carry
  // blanks or control characters into a file name or a log line.
  m.Version = joinVersion(*version);
  if (m.SHA256.size() != 64 || !isHex(m.SHA256))
    return fail("update manifest: sha256 must be 64 hex characters");
  auto u = parseURL(m.URL);
  if (!u || u->scheme != "https" || u->hostname().empty())
    return failf("update manifest: download url must be https, got %q", m.URL);
  return m;
}

Result<HeldFile> updater::download(const Context& ctx, const updateManifest& m) {
  const std::string name = joinVersion(parseVersion(m.Version).value_or(std::vector<std::int64_t>{0}), kNameParts);
  DownloadBody body(dir, name);
  auto got = get(ctx, m.URL, kMaxDownload, body);
  if (!got && !body.begun) return failWrap(format("downloading version %s", m.Version), got.error());
  if (!body.file) return fail(got ? Error("the download wrote no file") : got.error());
  const std::string path = body.file->path;
  auto closed = body.file->file.close();
  if (got && !closed) got = fail(closed.error());
  // Held before it is hashed: a change made before this point fails the
  // hash, and none can be made after it.
  Result<HeldFile> held = got ? HeldFile::open(path) : Result<HeldFile>(fail(got.error()));
  if (held) {
    auto sum = heldSha256(*held);
    if (!sum) held = fail(sum.error());
    else if (*sum != m.SHA256) held = failWrap(format("version %s", m.Version), errSHA256Mismatch());
  }
  if (!held) (void)removeFile(path);
  return held;
}

void updater::cleanOld() {
  std::error_code ec;
  std::vector<std::filesystem::path> old;
  for (std::filesystem::directory_iterator it(toPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = fromPath(it->path().filename());
    if (startsWith(name, "navo-print-") && endsWith(name, ".exe")) old.push_back(it->path());
  }
  for (const auto& p : old) (void)removeFile(fromPath(p));
}

std::unique_ptr<updater> newUpdater(configStore& store, const std::string& dataDir,
                                    updateLauncher launch) {
  auto u = std::make_unique<updater>();
  u->manifestURL = buildManifestURL();
  u->pin = buildPin();
  u->current = kVersion;
  u->dir = joinPath(dataDir, "update");
  u->client = httpsOnlyClient();
  u->verifier = platformVerifier();
  u->paired = [&store] { return store.Get().Paired(); };
  u->launch = std::move(launch);
  u->clock = buildUpdateClock();
  return u;
}

bool developmentBuild() { return !buildPin().enabled(); }

std::string versionText() { return std::string(kVersion) + (developmentBuild() ? "-dev" : ""); }

std::shared_ptr<HttpClient> httpsOnlyClient(std::shared_ptr<HttpClient> inner) {
  return std::make_shared<HttpsOnlyClient>(std::move(inner));
}

int updateCheckReport(updater& u, const Context& ctx, std::string& out) {
  out += format("Navo Print %s, update manifest %s\n", u.current, u.manifestURL);
  const checkResult r = u.checkOnce(ctx);
  if (r.outcome == "launched") {
    (void)removeFile(r.launched);
    out += "RESULT: a newer version passed every check and WOULD be installed (it was deleted instead).\n";
    return 0;
  }
  if (!r.err) {
    out += format("RESULT: %s\n", r.outcome);
    return 0;
  }
  out += format("RESULT: %s: %v\n", r.outcome, *r.err);
  return r.outcome == "refused" ? 2 : 1;
}

int runUpdateCheck() {
  const std::string dataDir = defaultDataDir();
  auto store = loadConfig(joinPath(dataDir, "config.json"));
  std::string out;
  int code = 1;
  if (!store) {
    out = format("Couldn't read Navo Print's settings: %v\n", store.error());
  } else {
    // Nothing is started; the report deletes the file.
    auto u = newUpdater(**store, dataDir, [](const std::string&) -> Result<> { return {}; });
    code = updateCheckReport(*u, Context::background(), out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return code;
}

}  // namespace navo
