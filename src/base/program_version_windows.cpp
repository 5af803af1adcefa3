// The fixed file version of a program's version resource, through
// version.dll (loaded on first use: only the updater and the install step
// ask).
#include "base/win.h"

#include <winver.h>

#include "base/dynlib.h"
#include "base/format.h"
#include "base/program_version.h"

namespace navo {
namespace {

struct VersionApi {
  DynamicLibrary lib;
  decltype(&::GetFileVersionInfoSizeW) size = nullptr;
  decltype(&::GetFileVersionInfoW) info = nullptr;
  decltype(&::VerQueryValueW) query = nullptr;
};

Result<const VersionApi*> loadVersionApi() {
  static const Result<const VersionApi*> loaded = []() -> Result<const VersionApi*> {
    auto lib = DynamicLibrary::open({"version.dll"});
    if (!lib) return fail(std::move(lib).error());
    auto* v = new VersionApi{std::move(*lib)};
    TRY(v->lib.bind(v->size, "GetFileVersionInfoSizeW"));
    TRY(v->lib.bind(v->info, "GetFileVersionInfoW"));
    TRY(v->lib.bind(v->query, "VerQueryValueW"));
    return v;
  }();
  return loaded;
}

}  // namespace

Result<std::string> programFileVersion(const std::string& path) {
  const VersionApi* v = TRY(loadVersionApi());
  const std::wstring wpath = widen(path);
  DWORD ignored = 0;
  const DWORD size = v->size(wpath.c_str(), &ignored);
  if (size == 0) return failf("the file has no version resource (%s)", systemMessage(GetLastError()));
  std::string data(size, '\0');
  if (!v->info(wpath.c_str(), 0, size, data.data()))
    return failf("reading the file's version resource: %s", systemMessage(GetLastError()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!v->query(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed ||
      len < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
    return fail("the file's version resource has no fixed file version");
  return format("%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
}

}  // namespace navo
