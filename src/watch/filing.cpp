// Reading, naming and filing scans.
#include "watch/filing.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/format.h"

namespace navo {

const Error& errFileTooBig() {
  static const Error e = Error::sentinel("file too big");
  return e;
}

const Error& errMovedToFailed() {
  static const Error e = Error::sentinel("moved to Failed");
  return e;
}

Result<std::string> readLimited(const std::string& path, std::size_t limit) {
  std::string bytes = TRY(readFile(path, limit + 1));
  if (bytes.size() > limit) return fail(errFileTooBig());
  return bytes;
}

int pieceCount(std::size_t size) { return static_cast<int>((size + kPieceSize - 1) / kPieceSize); }

Result<std::string> randomID() {
  unsigned char raw[16];
  TRY(randomBytes(raw, sizeof raw));
  return hexLower(raw, sizeof raw);
}

Result<std::string> moveInto(const std::string& source, const std::string& folder,
                             const std::string& name) {
  // Enough for any folder a person keeps; the search must end somewhere.
  constexpr int kMostCandidates = 10000;
  TRY(makeDirs(folder));
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  for (int n = 1; n <= kMostCandidates; ++n) {
    const std::string candidate = n == 1 ? name : format("%s (%d)%s", stem, n, ext);
    const std::string target = joinPath(folder, candidate);
    if (TRY(pathExists(target))) continue;
    auto moved = moveNoReplace(source, target);
    if (moved) return target;
    if (!isAlreadyExists(moved.error())) return fail(moved.error());
  }
  return failf("no free name for %s in %s", name, folder);
}

std::string failedNote(const std::string& reason) {
  return "Navo Hub couldn't take this file:\r\n" + reason + "\r\n";
}

}  // namespace navo
