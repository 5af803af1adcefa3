// Reading a finished scan and filing it: the size limit and the pieces, the
// upload id, the move under the first free name and the note beside a
// refused file.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace navo {

inline constexpr std::size_t kMaxScanSize = 16 * 1024 * 1024;  // a file this size is taken
inline constexpr std::size_t kPieceSize = 1024 * 1024;

// "file too big": readLimited's answer for a file over the limit.
const Error& errFileTooBig();
// "moved to Failed": the file was refused and has left the watched folder.
const Error& errMovedToFailed();

// The file's bytes, read once; at most limit + 1 bytes are ever read.
Result<std::string> readLimited(const std::string& path, std::size_t limit);

// How many pieces a file of this size goes in (the last holds the rest).
int pieceCount(std::size_t size);

// 32 lower-case hexadecimal digits from the system's cryptographic random
// source.
Result<std::string> randomID();

// Moves the file into the folder (created as needed) under the first free
// name of "scan.pdf", "scan (2).pdf", "scan (3).pdf" and so on; returns the
// path it got. A name that is taken between the check and the move is
// never overwritten: the search goes on with the next one.
Result<std::string> moveInto(const std::string& source, const std::string& folder,
                             const std::string& name);

// The note written beside a refused file.
std::string failedNote(const std::string& reason);

}  // namespace navo
