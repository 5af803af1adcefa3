// Sending a finished scan to Navo Hub in pieces and filing it under Sent or
// Failed. The scan is held open from its first byte read until it is filed,
// and it is filed only while it is still the file that was read: what Navo
// Hub has is what Sent holds.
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

std::string sentFolder(const std::string& dir, TimePoint now) {
  return joinPath(joinPath(dir, "Sent"), localMonth(now));
}

}  // namespace

Result<> Agent::sendFile(const Context& ctx, const client& c, const std::string& dir,
                         const std::string& name, const std::string& path, scanState* state) {
  ScanFile file = TRY(ScanFile::open(path));
  // The watcher judged the file by what its scan saw; one that changed
  // since is not the file it judged finished.
  if (state) {
    const auto it = state->seen.find(name);
    if (it != state->seen.end() &&
        (it->second.size != file.stamp().size || it->second.mod != file.stamp().modified))
      return fail(errChanged());
  }
  if (file.stamp().size > static_cast<std::int64_t>(kMaxScanSize))
    return failFile(dir, name, file,
                    format("Too big for one scan (%d MB at most) — scan fewer pages at a time.",
                           kMaxScanSize >> 20),
                    state);
  auto read = file.read(kMaxScanSize);
  if (!read) return fail(read.error());
  // The watcher saw bytes here: an empty read means the file changed since.
  if (read->empty()) return fail("the file is empty now");
  if (read->size() != static_cast<std::size_t>(file.stamp().size)) return fail(errChanged());
  // The one buffer of the upload: every piece is a view into it.
  const auto data = std::make_shared<const std::string>(std::move(*read));
  const std::string id = TRY(randomID());
  const int pieces = pieceCount(data->size());

  // Pieces of a file that changed while they went are not worth finishing
  // (Navo Hub drops unfinished uploads); one that changes during the
  // finishing call is found before it is filed.
  auto changedMeanwhile = [&]() -> Result<bool> {
    if (TRY(file.unchanged())) return false;
    logf("%s changed while it was being sent; sending it again", name);
    return true;
  };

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
    if (TRY(changedMeanwhile())) return fail(errChanged());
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
        return failFile(dir, name, file, done.error().message(), state);
      default:
        return fail(done.error());
    }
  }
  if (!finished) return fail("Navo Hub didn't get the whole file");
  if (TRY(changedMeanwhile())) return fail(errChanged());

  if (auto moved = moveInto(file, sentFolder(dir, deps_.now()), name); !moved) {
    logf("sent %s but couldn't move it to %s: %v", name, "Sent", moved.error());
    if (state) {
      if (auto idOf = identityOf(file))
        state->unfiled[name] = unfiledScan{*idOf, true, "",
                                           format("%s was sent but can't be moved to Sent: %v", name, moved.error())};
    }
  }
  recordFile(name, deps_.now(), true, reply.Duplicate ? "already in Navo Hub" : "", "");
  setWatchErr("");
  logf("sent %s (%d bytes) as invoice file %d%s", name, data->size(), reply.ID,
       reply.Duplicate ? ", a duplicate" : "");
  return {};
}

Result<> Agent::failFile(const std::string& dir, const std::string& name, ScanFile& file,
                         const std::string& reason, scanState* state) {
  const std::string failed = joinPath(dir, "Failed");
  if (auto moved = moveInto(file, failed, name); !moved) {
    logf("couldn't move %s to %s: %v", name, "Failed", moved.error());
    if (state) {
      if (auto idOf = identityOf(file))
        state->unfiled[name] = unfiledScan{
            *idOf, false, reason, format("%s wasn't taken but can't be moved to Failed: %v", name, moved.error())};
    }
  } else if (auto note = writeFileReplacing(joinPath(failed, name + ".txt"), failedNote(reason)); !note) {
    logf("couldn't write the note on %s in %s: %v", name, "Failed", note.error());
    if (state)
      state->notes[name] = pendingNote{joinPath(failed, name + ".txt"), failedNote(reason),
                                       format("%s is in Failed but its note can't be written: %v", name, note.error())};
  }
  recordFile(name, deps_.now(), false, "", reason);
  logf("%s not taken: %s", name, reason);
  return fail(errMovedToFailed());
}

bool Agent::refile(const std::string& dir, const std::string& name, scanState& state) {
  const auto it = state.unfiled.find(name);
  unfiledScan& u = it->second;
  auto file = ScanFile::open(joinPath(dir, name));
  if (!file) {
    // Not to be had now (another program has it, say): it stays what it was.
    if (!file.error().is(errNotRegular())) return true;
    state.unfiled.erase(it);
    return false;
  }
  auto same = identityOf(*file);
  if (!same || *same != u.id) {
    state.unfiled.erase(it);
    return false;
  }
  const std::string folder = u.sent ? sentFolder(dir, deps_.now()) : joinPath(dir, "Failed");
  auto moved = moveInto(*file, folder, name);
  if (!moved) {
    u.error = u.sent ? format("%s was sent but can't be moved to Sent: %v", name, moved.error())
                     : format("%s wasn't taken but can't be moved to Failed: %v", name, moved.error());
    return true;
  }
  logf("moved %s to %s", name, u.sent ? "Sent" : "Failed");
  if (!u.sent) {
    const std::string notePath = joinPath(joinPath(dir, "Failed"), name + ".txt");
    state.notes[name] = pendingNote{notePath, failedNote(u.reason), ""};
    writeNotes(state);
  }
  state.unfiled.erase(it);
  return true;
}

void Agent::writeNotes(scanState& state) {
  for (auto it = state.notes.begin(); it != state.notes.end();) {
    auto& [name, note] = *it;
    if (auto written = writeFileReplacing(note.path, note.text); !written) {
      if (note.error.empty()) logf("couldn't write the note on %s in %s: %v", name, "Failed", written.error());
      note.error = format("%s is in Failed but its note can't be written: %v", name, written.error());
      ++it;
    } else {
      it = state.notes.erase(it);
    }
  }
}

}  // namespace navo
