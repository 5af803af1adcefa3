// Naming and filing scans.
#include "watch/filing.h"

#include <algorithm>

#include "base/crypto.h"
#include "base/files.h"
#include "base/format.h"

namespace navo {

const Error& errMovedToFailed() {
  static const Error e = Error::sentinel("moved to Failed");
  return e;
}

const Error& errChanged() {
  static const Error e = Error::sentinel("changed while it was being sent");
  return e;
}

// Rounds up: 1048576 bytes make 1 piece, 1048577 make 2, and an empty file makes 0.
int pieceCount(std::size_t size) { return static_cast<int>((size + kPieceSize - 1) / kPieceSize); }

Result<std::string> randomID() {
  unsigned char raw[16];
  TRY(randomBytes(raw, sizeof raw));
  return hexLower(raw, sizeof raw);
}

std::string candidateName(const std::string& name, int n, std::size_t limit) {
  // Only the last dot splits the name: "a.tar.gz" gives the stem "a.tar" and the extension ".gz".
  const auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  const std::string tail = (n == 1 ? "" : format(" (%d)", n)) + ext;
  // The tail counts towards the limit, so " (10)" can cost the stem one more character than "
  // (9)". An empty stem ends the loop even when the tail alone is too long.
  while (!stem.empty() && nameLength(stem + tail) > limit) {
    // Back to the start of the last character: UTF-8 continuation bytes
    // are 10xxxxxx.
    std::size_t cut = stem.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + tail;
}

Result<std::string> moveInto(ScanFile& file, const std::string& folder, const std::string& name) {
  // Enough for any folder a person keeps; the search must end somewhere.
  constexpr int kMostCandidates = 10000;
  TRY(makeDirs(folder));
  const std::size_t limit = maxNameLength(folder);
  for (int n = 1; n <= kMostCandidates; ++n) {
    const std::string target = joinPath(folder, candidateName(name, n, limit));
    auto moved = file.moveTo(target);
    if (moved) return target;
    // Only a taken name is worth another number; any other failure ends the search at once.
    if (!moved.error().is(errNameTaken())) return fail(moved.error());
  }
  return failf("no free name for %s in %s", name, folder);
}

std::string failedNote(const std::string& reason) {
  return "Navo Hub couldn't take this file:\r\n" + reason + "\r\n";
}

Result<scanIdentity> identityOf(const ScanFile& file) {
  constexpr std::size_t kEnd = 4096;
  const FileStamp& st = file.stamp();
  Sha256Hasher h;
  h.update(TRY(file.readAt(0, kEnd)));
  // Clamped for short files: 5000 bytes give offset 904, so the two reads overlap, and under 4096
  // both read the same bytes.
  const std::int64_t last = std::max<std::int64_t>(st.size - static_cast<std::int64_t>(kEnd), 0);
  h.update(TRY(file.readAt(last, kEnd)));
  // On Linux moveTo refreshes the stamp with the rename's change time, so identities taken before
  // and after a move can differ.
  return scanIdentity{st.size, st.changed, h.finish()};
}

}  // namespace navo
