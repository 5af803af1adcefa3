// Filing a finished scan: the size limit and the pieces, the upload id,
// the move under the first free name that fits, the note beside a refused
// file, and what tells one scan from another.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "watch/scanfile.h"
#include "watch/watch.h"

namespace navo {

inline constexpr std::size_t kMaxScanSize = 16 * 1024 * 1024;  // a file this size is taken
inline constexpr std::size_t kPieceSize = 1024 * 1024;

// "moved to Failed": the file was refused and has left the watched folder.
const Error& errMovedToFailed();
// "changed while it was being sent": not filed; it goes again once it is
// stable.
const Error& errChanged();

// How many pieces a file of this size goes in (the last holds the rest).
int pieceCount(std::size_t size);

// 32 lower-case hexadecimal digits from the system's cryptographic random
// source.
Result<std::string> randomID();

// The n-th name tried for `name` (1: the name itself; then "scan (2).pdf",
// "scan (3).pdf", ...), no longer than `limit` as nameLength counts: a name
// that would be longer loses the end of its stem, whole characters at a
// time, and keeps its " (n)" and extension.
std::string candidateName(const std::string& name, int n, std::size_t limit);

// Moves the held scan into the folder (created as needed) under the first
// free candidate name; returns the path it got. A name that is taken
// between the check and the move is never overwritten: the search goes on.
Result<std::string> moveInto(ScanFile& file, const std::string& folder, const std::string& name);

// The note written beside a refused file.
std::string failedNote(const std::string& reason);

// The identity of a held scan; its first and last 4 KiB are read for it.
Result<scanIdentity> identityOf(const ScanFile& file);

}  // namespace navo
