// Files and folders as the program uses them: UTF-8 paths, private folders,
// and whole-file replacement that never leaves a half-written target.
//
// Paths are UTF-8 std::strings everywhere; toPath()/fromPath() are the only
// crossings to std::filesystem (on Windows a narrow path would otherwise be
// read in the ANSI code page).
//
// Private means: on POSIX, folders 0700 and files 0600; on Windows folders
// get a protected access list of the user, SYSTEM and Administrators only
// (nothing inherited from the parent), and files are created without sharing
// for write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace navo {

std::filesystem::path toPath(std::string_view utf8);
std::string fromPath(const std::filesystem::path& p);

// The path joined with one more component by the platform's separator.
std::string joinPath(std::string_view dir, std::string_view name);
std::string parentPath(std::string_view path);
std::string absolutePath(std::string_view path);

// Creates the folder and its missing parents, new ones private.
Result<> makePrivateDirs(const std::string& dir);
// A folder that belongs to this program alone (the data folder, its update
// downloads): created like makePrivateDirs, and made private when it already
// existed with other access rules.
Result<> makeOwnFolder(const std::string& dir);
// The same for folders the user shares with other programs (0755 on POSIX).
Result<> makeDirs(const std::string& dir);

// Reads the whole file, or at most `max` bytes of it. The file is opened for
// reading only (on Windows sharing reading, writing and deleting, so a
// program that holds it open is not disturbed) and closed on every return.
// The buffer is sized from the file's size, so a file that does not grow
// while it is read costs one allocation of its own size. A missing file
// fails with an error that isNotFound() recognises.
Result<std::string> readFile(const std::string& path,
                             std::size_t max = std::numeric_limits<std::size_t>::max());
bool isNotFound(const Error& e);

// Creates or truncates a private file holding exactly `bytes`.
Result<> writePrivateFile(const std::string& path, std::string_view bytes);
// Creates or truncates a file that others may read (0644 on POSIX).
Result<> writeFile(const std::string& path, std::string_view bytes);

// One entry of a folder listing. `statOK` is false when the entry's size and
// time could not be read; it is listed all the same.
struct DirEntry {
  std::string name;
  bool isDir = false;
  bool statOK = false;
  std::int64_t size = 0;
  std::chrono::system_clock::time_point modified;
};
// The folder's entries, sorted by name (byte order of the UTF-8 names).
Result<std::vector<DirEntry>> listDir(const std::string& dir);

// Whether a file or folder of this name exists. An error when that cannot be
// told (access denied, a file where a folder should be).
Result<bool> pathExists(const std::string& path);

// Writes path + ".tmp" (private, created or truncated), then renames it over
// path. On failure the previous file at path is untouched; a partly written
// ".tmp" may remain.
Result<> writeFileAtomic(const std::string& path, std::string_view bytes);

// Appends to a file kept open; the log writer's file.
class AppendFile {
 public:
  AppendFile() = default;
  AppendFile(AppendFile&&) noexcept;
  AppendFile& operator=(AppendFile&&) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Opens for appending, creating a private file when missing.
  static Result<AppendFile> open(const std::string& path);
  // Creates a new private file for writing; fails when the name is taken.
  static Result<AppendFile> createNew(const std::string& path);
  bool isOpen() const;
  // Current size of the file; 0 when it cannot be read.
  std::int64_t size() const;
  Result<std::size_t> write(std::string_view bytes);
  // Waits until what was written is on the disk itself, not only in the
  // system's cache (which a killed process never loses, but a power cut may).
  Result<> sync();
  // Empties the file; later writes start it again from its beginning. Other
  // programs that hold it open (to read it) are not in the way.
  Result<> truncate();
  // The close's own failure (a write the system had still to finish).
  Result<> close();

 private:
  std::intptr_t handle_ = -1;
};

// A new private file in `dir` named prefix + a random part + suffix, never
// one that was there before; with its path.
struct TempFile {
  AppendFile file;
  std::string path;
};
Result<TempFile> createTempFile(const std::string& dir, std::string_view prefix,
                                std::string_view suffix);

// A file held open for reading so that what is checked through it is what
// later runs. On Windows it is shared for reading only: while it is held no
// one can open it for writing, rename, replace or delete it, yet a program
// loader (which only reads) can still start it. On POSIX it is a plain
// read-only descriptor; there a private folder is what keeps others out.
class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(HeldFile&&) noexcept;
  HeldFile& operator=(HeldFile&&) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  // On Windows, while another program holds the file in a way that shuts
  // readers out (it is replacing or renaming it), tried again for up to
  // about a second.
  static Result<HeldFile> open(const std::string& path);
  const std::string& path() const { return path_; }
  // The system's handle (a HANDLE on Windows, a descriptor on POSIX).
  std::intptr_t native() const { return handle_; }
  // Reads from the start of the file to its end, in pieces, through this
  // handle.
  Result<> readAll(const std::function<void(std::string_view)>& piece) const;
  void close();

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
};

// Deletes a file; a missing one is no error.
Result<> removeFile(const std::string& path);
// Renames, replacing an existing target.
Result<> renameFile(const std::string& from, const std::string& to);
// Moves within one volume to a name that must be free: an existing target is
// never replaced, also when it appears just before the move. A taken name
// fails with an error that isAlreadyExists() recognises.
Result<> moveNoReplace(const std::string& from, const std::string& to);
bool isAlreadyExists(const Error& e);

}  // namespace navo
