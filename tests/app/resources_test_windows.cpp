// Reads the resources back from the built program files the way Explorer,
// Task Manager and the loader do: the version texts and numbers, the
// application manifest and the sizes of the icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/win.h"

namespace navo {
namespace {

struct Program {
  const char* path;
  const char* version;
  DWORD ms, ls;  // the binary version's two halves
};

const Program kPrograms[] = {
    {NAVO_PRINT_EXE, NAVO_VERSION_TEXT, 0, 0},
    {NAVO_PRINT_TESTPIN_EXE, NAVO_VERSION_TEXT, 0, 0},
    {NAVO_PRINT_TESTPIN_NEXT_EXE, "1.2.1", 0x00010002, 0x00010000},
};

std::wstring versionString(const std::string& block, const wchar_t* name) {
  void* value = nullptr;
  UINT len = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &len) || len == 0) return L"(none)";
  return static_cast<const wchar_t*>(value);
}

TEST(Resources, VersionOfEachProgramFollowsItsBuildSetting) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.path);
    const std::wstring path = widen(p.path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    const std::wstring version = widen(p.version);
    EXPECT_EQ(versionString(block, L"FileVersion"), version);
    EXPECT_EQ(versionString(block, L"ProductVersion"), version);
    EXPECT_EQ(versionString(block, L"FileDescription"), L"Navo Print");
    EXPECT_EQ(versionString(block, L"ProductName"), L"Navo Print");
    EXPECT_EQ(versionString(block, L"CompanyName"), widen(NAVO_PUBLISHER));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    if (p.ms != 0) {
      EXPECT_EQ(fixed->dwFileVersionMS, p.ms);
      EXPECT_EQ(fixed->dwFileVersionLS, p.ls);
      EXPECT_EQ(fixed->dwProductVersionMS, p.ms);
    }
  }
}

class ProgramImage {
 public:
  explicit ProgramImage(const char* path)
      : module_(LoadLibraryExW(widen(path).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ProgramImage() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  // The bytes of one resource; empty when there is none.
  std::string resource(LPCWSTR type, LPCWSTR name) const {
    HRSRC r = FindResourceW(module_, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(module_, r);
    const void* data = g ? LockResource(g) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(module_, r)) : std::string();
  }

 private:
  HMODULE module_;
};

TEST(Resources, ManifestAsksForWhatAModernProgramGets) {
  ProgramImage image(NAVO_PRINT_EXE);
  ASSERT_NE(image.get(), nullptr);
  const std::string manifest = image.resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_FALSE(manifest.empty()) << "no application manifest";
  for (const char* want : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", ">true</longPathAware>",
                           "level=\"asInvoker\""})
    EXPECT_NE(manifest.find(want), std::string::npos) << want;
}

#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(Resources, IconHasEveryShellSizeAndEachImageLoads) {
  ProgramImage image(NAVO_PRINT_EXE);
  ASSERT_NE(image.get(), nullptr);
  const std::string group = image.resource(RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u) << "no icon";
  const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6u + count * sizeof(GroupEntry));
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* e = reinterpret_cast<const GroupEntry*>(group.data() + 6 + i * sizeof(GroupEntry));
    const int size = e->width == 0 ? 256 : e->width;
    sizes.insert(size);
    SCOPED_TRACE(size);
    std::string bits = image.resource(RT_ICON, MAKEINTRESOURCEW(e->id));
    ASSERT_EQ(bits.size(), e->bytes);
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(bits.data()), static_cast<DWORD>(bits.size()),
                                          TRUE, 0x00030000, size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, size);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 48, 256}));
}

}  // namespace
}  // namespace navo
