// The Navo Hub client: requests, headers, status mapping and reply records.
#include "agent/client.h"

#include <algorithm>

#include "base/process.h"
#include "net/url.h"
#include "base/version.h"

namespace navo {
namespace {

constexpr std::size_t kMaxReply = 4 << 20;
// A jobs reply carries whole labels, and a shop's largest runs to tens of
// megabytes.
constexpr std::size_t kMaxJobsReply = 64 << 20;

bool hasUpperASCII(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Reply members match their names without regard to case, as Navo Hub's
// other clients read them; an exact match wins over a folded one. The
// members are moved, not copied: a jobs reply may hold megabytes of labels.
json foldKeys(json obj) {
  if (!obj.is_object()) return obj;
  // Navo Hub writes its names in lower case: then there is nothing to fold.
  bool folds = false;
  for (auto it = obj.begin(); it != obj.end() && !folds; ++it) folds = hasUpperASCII(it.key());
  if (!folds) return obj;
  json out = json::object();
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string lower = toLowerASCII(it.key());
    if (lower == it.key() || !obj.contains(lower)) out[lower] = std::move(it.value());
  }
  return out;
}

Result<> needObject(const json& v, const char* what) {
  if (v.is_object() || v.is_null()) return {};
  return failf("json: cannot read %s as %s", v.type_name(), what);
}

Result<Job> decodeJob(json& raw) {
  TRY(needObject(raw, "a job"));
  Job j;
  if (raw.is_null()) return j;
  json v = foldKeys(std::move(raw));
  TRY(readMember(v, "id", j.ID));
  TRY(readMember(v, "format", j.Format));
  if (auto it = v.find("data"); it != v.end() && it->is_string()) {
    j.Data = std::move(it->get_ref<std::string&>());  // the label: moved, never copied
  } else {
    TRY(readMember(v, "data", j.Data));
  }
  if (auto it = v.find("printer"); it != v.end()) j.Printer = TRY(printerRefFromJSON(foldKeys(std::move(*it))));
  return j;
}

// A reply cut at its limit is never read as if it were whole: whatever the
// cut left would decode as something Navo Hub did not say.
Error replyTooLarge(std::size_t limit) {
  return Error(format("Navo Hub's reply was larger than %d MiB; nothing in it was used", limit >> 20));
}

}  // namespace

const Error& errNoLongerPaired() {
  static const Error e = Error::sentinel("this PC is no longer paired with Navo Hub");
  return e;
}

ordered_json toJSON(const JobRecord& r) {
  ordered_json o = ordered_json::object();
  o["id"] = r.ID;
  o["at"] = formatRFC3339(r.At);
  o["printer"] = r.Printer;
  o["ok"] = r.OK;
  if (!r.Error.empty()) o["error"] = r.Error;
  if (!r.Advice.empty()) o["advice"] = r.Advice;
  if (!r.ErrorKind.empty()) o["error_kind"] = r.ErrorKind;
  if (!r.Summary.empty()) o["summary"] = r.Summary;
  return o;
}

Result<std::string> normaliseBase(std::string_view typed) {
  std::string text(trimSpace(typed));
  if (text.empty()) return fail("enter your Navo Hub address");
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = parseURL(text);
  if (!url || url->host.empty()) return fail("that doesn't look like a web address");
  if (url->scheme != "https" && url->scheme != "http") return fail("the address must start with https://");
  return url->scheme + "://" + url->host;
}

std::string normaliseCode(std::string_view typed) {
  std::string out;
  for (char c : trimSpace(typed))
    if (c != ' ' && c != '-' && c != '\t') out += c;
  return toUpperASCII(out);
}

client::client(std::string base, std::string token, std::shared_ptr<HttpClient> http,
               std::chrono::milliseconds limit)
    : base_(std::move(base)), token_(std::move(token)), http_(std::move(http)), limit_(limit) {}

Result<> client::send(const Context& ctx, const std::string& method, const std::string& path,
                    const std::string& contentType, std::optional<HttpBody> body,
                    const Decoder& reply, const SendOptions& opts) const {
  HttpRequest req;
  req.method = method;
  req.url = base_ + path;
  req.headers.reserve(3);
  req.headers.emplace_back("User-Agent", std::string("NavoPrint/") + kVersion);
  if (!token_.empty()) req.headers.emplace_back("Authorization", "Agent " + token_);
  if (body && !contentType.empty()) req.headers.emplace_back("Content-Type", contentType);
  req.body = std::move(body);
  req.timeout = limit_;
  req.maxBody = opts.maxReply ? opts.maxReply : kMaxReply;
  req.repeatable = opts.repeatable;
  HttpResponse resp = TRY(http_->send(ctx, req));

  if (resp.status == 401 && !token_.empty()) return fail(errNoLongerPaired());
  if (resp.status < 200 || resp.status > 299) {
    std::string msg = format("Navo Hub answered %d", resp.status);
    // A cut body is not read: its status alone speaks.
    std::optional<json> parsed;
    if (auto p = parseJSON(resp.truncated ? std::string_view() : resp.body)) parsed = std::move(*p);
    if (parsed && parsed->is_object()) {
      std::string text;
      if (readMember(foldKeys(*parsed), "error", text) && !text.empty()) msg = clipText(text);
      if (resp.status == 409 && reply) (void)reply(*parsed);
    }
    return fail(Error::http(resp.status, msg));
  }
  if (!reply) return {};
  if (resp.truncated) return fail(replyTooLarge(req.maxBody));
  auto parsed = parseJSON(resp.body);
  std::string().swap(resp.body);  // the text is read: free it before decoding
  if (!parsed) return failWrap("unexpected reply from Navo Hub", parsed.error());
  if (auto ok = reply(*parsed); !ok) return failWrap("unexpected reply from Navo Hub", ok.error());
  return {};
}

Result<> client::do_(const Context& ctx, const std::string& method, const std::string& path,
                   const std::optional<ordered_json>& body, const Decoder& reply,
                   const SendOptions& opts) const {
  if (!body) return send(ctx, method, path, "", std::nullopt, reply, opts);
  return send(ctx, method, path, "application/json", dumpJSON(*body), reply, opts);
}

Result<pairResp> client::pair(const Context& ctx, const std::string& code, const std::string& machine) const {
  ordered_json body = {{"code", code}, {"machine_name", machine}, {"os", osName()}, {"version", kVersion}};
  pairResp out;
  TRY(do_(ctx, "POST", "/api/print-agent/pair", body, [&](const json& raw) -> Result<> {
    TRY(needObject(raw, "a pairing reply"));
    if (raw.is_null()) return {};
    const json v = foldKeys(raw);
    TRY(readMember(v, "agent_id", out.AgentID));
    TRY(readMember(v, "token", out.Token));
    return readMember(v, "shop_name", out.ShopName);
  }));
  if (out.Token.empty()) return fail("Navo Hub didn't return a pairing token");
  return out;
}

Result<helloResp> client::hello(const Context& ctx, const std::string& machine,
                                const std::vector<LocalPrinter>& printers) const {
  ordered_json body = {{"version", kVersion}, {"os", osName()}, {"machine_name", machine},
                       {"printers", toJSON(printers)}};
  helloResp out;
  TRY(do_(ctx, "POST", "/api/print-agent/hello", body, [&](const json& raw) -> Result<> {
    TRY(needObject(raw, "a hello reply"));
    if (raw.is_null()) return {};
    const json v = foldKeys(raw);
    TRY(readMember(v, "shop_name", out.ShopName));
    if (auto it = v.find("printer"); it != v.end()) out.Printer = TRY(printerRefFromJSON(foldKeys(*it)));
    TRY(readMember(v, "latest_version", out.LatestVersion));
    return readMember(v, "download_url", out.DownloadURL);
  }));
  return out;
}

Result<std::vector<Job>> client::jobs(const Context& ctx, int waitSeconds) const {
  std::vector<Job> out;
  TRY(do_(ctx, "GET", format("/api/print-agent/jobs?wait=%d", waitSeconds), std::nullopt,
          [&](json& raw) -> Result<> {
            TRY(needObject(raw, "a jobs reply"));
            if (raw.is_null()) return {};
            json v = foldKeys(std::move(raw));
            auto it = v.find("jobs");
            if (it == v.end() || it->is_null()) return {};
            if (!it->is_array()) return failf("json: cannot read %s as a list of jobs", it->type_name());
            out.reserve(it->size());
            for (auto& j : *it) out.push_back(TRY(decodeJob(j)));
            return {};
          },
          {.maxReply = kMaxJobsReply}));
  return out;
}

Result<> client::result(const Context& ctx, std::int64_t id, const std::optional<Error>& printErr) const {
  // Sent once per job, so written by hand: {"status":"printed"}, or
  // {"status":"failed","error":…}.
  std::string body = "{\"status\":";
  body += printErr ? "\"failed\",\"error\":" + quoteJSON(printErr->message()) : "\"printed\"";
  body += '}';
  // A second copy is harmless (same job, same body), so a report whose
  // connection broke before any reply may go once more.
  return send(ctx, "POST", format("/api/print-agent/jobs/%d", id), "application/json", std::move(body),
              nullptr, {.repeatable = true});
}

Result<> client::putPiece(const Context& ctx, const std::string& uploadID, int index,
                        HttpBody bytes) const {
  // A piece sent twice is the same piece in the same place.
  return send(ctx, "PUT", format("/api/print-agent/files/%s?index=%d", uploadID, index),
              "application/octet-stream", std::move(bytes), nullptr, {.repeatable = true});
}

Result<> client::finishFile(const Context& ctx, const std::string& uploadID, int chunks,
                          const std::string& name, fileResp& reply) const {
  ordered_json body = {{"upload_id", uploadID}, {"chunks", chunks}, {"name", name}};
  return do_(ctx, "POST", "/api/print-agent/files", body, [&](const json& raw) -> Result<> {
    TRY(needObject(raw, "a file reply"));
    if (raw.is_null()) return {};
    const json v = foldKeys(raw);
    TRY(readMember(v, "id", reply.ID));
    TRY(readMember(v, "duplicate", reply.Duplicate));
    return readMember(v, "received", reply.Received);
  });
}

}  // namespace navo
