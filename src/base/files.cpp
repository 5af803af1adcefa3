// Path conversions and the whole-file replacement built on the OS primitives.
#include "base/files.h"

#include "base/crypto.h"

namespace navo {

const Error& errNotExist() {
  static const Error e = Error::sentinel("no such file or directory");
  return e;
}

const Error& errExist() {
  static const Error e = Error::sentinel("file already exists");
  return e;
}

bool isNotFound(const Error& e) { return e.is(errNotExist()); }

std::filesystem::path toPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string fromPath(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return fromPath(toPath(dir) / toPath(name));
}

std::string parentPath(std::string_view path) { return fromPath(toPath(path).parent_path()); }

std::string absolutePath(std::string_view path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(toPath(path), ec);
  if (ec) return std::string(path);
  return fromPath(p.lexically_normal());
}

Result<> writeFileAtomic(const std::string& path, std::string_view bytes) {
  const std::string tmp = path + ".tmp";
  TRY(writePrivateFile(tmp, bytes));
  return renameFile(tmp, path);
}

Result<TempFile> createTempFile(const std::string& dir, std::string_view prefix,
                                std::string_view suffix) {
  for (int attempt = 0;; ++attempt) {
    unsigned char r[6];
    TRY(randomBytes(r, sizeof r));
    const std::string path = joinPath(dir, std::string(prefix) + hexLower(r, sizeof r) + std::string(suffix));
    auto f = AppendFile::createNew(path);
    if (f) return TempFile{std::move(*f), path};
    if (!f.error().is(errExist()) || attempt == 100) return fail(std::move(f).error());
  }
}

}  // namespace navo
