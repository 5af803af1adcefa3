// Sending a finished scan to Navo Hub in pieces and filing it under Sent or
// Failed.
#include <algorithm>
#include <memory>

#include "agent/agent.h"
#include "base/files.h"
#include "settings/logging.h"
#include "watch/filing.h"

namespace navo {

namespace {

// Each piece and each finishing call has its own limit inside the watcher's
// context, so a cancelled session still aborts an upload at once.
constexpr Duration kCallLimit = std::chrono::seconds(60);

}  // namespace

Result<> Agent::sendFile(const Context& ctx, const client& c, const std::string& dir,
                         const std::string& name, const std::string& path) {
  auto read = readLimited(path, kMaxScanSize);
  if (!read) {
    if (read.error().is(errFileTooBig()))
      return failFile(dir, name, path,
                      format("Too big for one scan (%d MB at most) — scan fewer pages at a time.",
                             kMaxScanSize >> 20));
    return fail(read.error());
  }
  // The watcher saw bytes here: an empty read means the file changed since.
  if (read->empty()) return fail("the file is empty now");
  // The one buffer of the upload: every piece is a view into it.
  const auto data = std::make_shared<const std::string>(std::move(*read));
  const std::string id = TRY(randomID());
  const int pieces = pieceCount(data->size());

  fileResp reply;
  int next = 0;
  bool finished = false;
  for (int attempt = 0; attempt < 2 && !finished;) {
    for (int i = next; i < pieces; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * kPieceSize;
      const HttpBody piece(data, std::string_view(*data).substr(at, kPieceSize));
      auto [pctx, cancel] = Context::withTimeout(ctx, kCallLimit);
      auto put = c.putPiece(pctx, id, i, piece);
      cancel();
      if (!put) return fail(put.error());
    }
    reply = fileResp{};
    auto [fctx, cancel] = Context::withTimeout(ctx, kCallLimit);
    auto done = c.finishFile(fctx, id, pieces, name, reply);
    cancel();
    if (done) {
      finished = true;
      break;
    }
    switch (done.error().httpStatus()) {
      case 409:
        // Only the pieces from the service's count on go again; a count out
        // of range means all of them (below 0) or none (at or past the end).
        ++attempt;
        next = static_cast<int>(std::clamp<std::int64_t>(reply.Received, 0, pieces));
        break;
      case 400:
      case 413:
      case 415:
        return failFile(dir, name, path, done.error().message());
      default:
        return fail(done.error());
    }
  }
  if (!finished) return fail("Navo Hub didn't get the whole file");

  const std::string sent = joinPath(joinPath(dir, "Sent"), localMonth(deps_.now()));
  if (auto moved = moveInto(path, sent, name); !moved)
    logf("sent %s but couldn't move it to %s: %v", name, "Sent", moved.error());
  recordFile(name, deps_.now(), true, reply.Duplicate ? "already in Navo Hub" : "", "");
  setWatchErr("");
  logf("sent %s (%d bytes) as invoice file %d%s", name, data->size(), reply.ID,
       reply.Duplicate ? ", a duplicate" : "");
  return {};
}

Result<> Agent::failFile(const std::string& dir, const std::string& name, const std::string& path,
                         const std::string& reason) {
  const std::string failed = joinPath(dir, "Failed");
  if (auto moved = moveInto(path, failed, name); !moved)
    logf("couldn't move %s to %s: %v", name, "Failed", moved.error());
  else
    (void)writeFile(joinPath(failed, name + ".txt"), failedNote(reason));
  recordFile(name, deps_.now(), false, "", reason);
  logf("%s not taken: %s", name, reason);
  return fail(errMovedToFailed());
}

}  // namespace navo
