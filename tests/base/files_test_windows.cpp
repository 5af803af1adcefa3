// What the Windows file primitives promise beyond the portable tests: a held
// file can be read and started but not written, renamed, replaced or
// deleted; a private folder's access list is the user, SYSTEM and
// Administrators, nothing inherited.
#include "base/win.h"

#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <cstdio>
#include <set>

#include "base/files.h"
#include "base/process.h"
#include "tests/support/testdir.h"

namespace navo {
namespace {

std::wstring w(const std::string& s) { return widen(s); }

// A copy of this test program, to be started: it ends at once with
// --gtest_list_tests.
std::string copyOfSelf(const TestDir& dir) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string copy = dir.file("copy.exe");
  EXPECT_TRUE(CopyFileW(self, w(copy).c_str(), FALSE));
  return copy;
}

TEST(HeldFile, NoOneChangesItWhileItIsHeld) {
  TestDir dir;
  const std::string exe = copyOfSelf(dir);
  const std::string other = dir.file("other.exe");
  ASSERT_TRUE(writePrivateFile(other, "evil"));
  auto held = HeldFile::open(exe);
  ASSERT_TRUE(held) << held.error().message();

  struct Attempt {
    const char* what;
    std::function<bool()> tried;
  } attempts[] = {
      {"replace it", [&] { return MoveFileExW(w(other).c_str(), w(exe).c_str(), MOVEFILE_REPLACE_EXISTING) != 0; }},
      {"rename it", [&] { return MoveFileExW(w(exe).c_str(), w(dir.file("moved.exe")).c_str(), 0) != 0; }},
      {"delete it", [&] { return DeleteFileW(w(exe).c_str()) != 0; }},
      {"open it for writing", [&] {
         UniqueHandle h(CreateFileW(w(exe).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
         return h.valid();
       }},
  };
  for (const auto& a : attempts) EXPECT_FALSE(a.tried()) << a.what << " while it is held";

  // Others may read it, and the loader may start it.
  EXPECT_EQ(readFile(exe).value_or("").size(), static_cast<std::size_t>(std::filesystem::file_size(toPath(exe))));
  auto child = startProcess(exe, {"--gtest_list_tests"});
  ASSERT_TRUE(child) << child.error().message();
  EXPECT_EQ(child->wait().value_or(-1), 0);
  std::string read;
  ASSERT_TRUE(held->readAll([&](std::string_view piece) { read.append(piece); }));
  EXPECT_EQ(read, readFile(exe).value_or(""));

  held->close();
  EXPECT_TRUE(MoveFileExW(w(other).c_str(), w(exe).c_str(), MOVEFILE_REPLACE_EXISTING));
}

// Why the held handle only reads: the loader can't start a file that a
// handle holds open for writing.
TEST(HeldFile, AWriterKeepsTheLoaderOut) {
  TestDir dir;
  const std::string exe = copyOfSelf(dir);
  UniqueHandle writer(CreateFileW(w(exe).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(writer.valid());
  auto child = startProcess(exe, {"--gtest_list_tests"});
  EXPECT_FALSE(child) << "started while a handle could still write it";
}

// The SIDs that the folder's access list allows, as strings; and whether
// it is protected from the parent's entries.
struct AccessList {
  std::set<std::wstring> allowed;
  std::size_t entries = 0;
  bool isProtected = false;
  bool inheritsToChildren = true;
};

AccessList readAccessList(const std::string& path) {
  AccessList out;
  UniqueHandle h(CreateFileW(w(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  EXPECT_TRUE(h.valid());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = GetSecurityInfo(h.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &sd);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS));
  if (rc != ERROR_SUCCESS) return out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  out.isProtected = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    ++out.entries;
    auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) != (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
      out.inheritsToChildren = false;
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
      out.allowed.insert(text);
      LocalFree(text);
    }
  }
  LocalFree(sd);
  return out;
}

std::wstring currentUserSid() {
  HANDLE t = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t);
  UniqueHandle token(t);
  char buf[512];
  DWORD n = 0;
  GetTokenInformation(token.get(), TokenUser, buf, sizeof buf, &n);
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text);
  std::wstring out = text ? text : L"";
  LocalFree(text);
  return out;
}

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Wine keeps no access list of its own on this file system: it makes one up
// from the Unix mode bits that it set from ours when the folder was made,
// and it changes nothing for an existing folder. There only "no one else"
// can be checked, on new folders.
TEST(PrivateFolders, OnlyTheUserSystemAndAdministrators) {
  TestDir dir;
  const std::set<std::wstring> three = {currentUserSid(), L"S-1-5-18", L"S-1-5-32-544"};
  // New folders, the parents too; and a folder that existed with the
  // inherited rules of its parent, made private by makeOwnFolder.
  const std::string made = dir.file("data/update");
  ASSERT_TRUE(makePrivateDirs(made));
  const std::string existing = dir.file("shared/update");
  ASSERT_TRUE(makeDirs(existing));
  EXPECT_FALSE(readAccessList(existing).isProtected);
  ASSERT_TRUE(makeOwnFolder(existing));
  const bool wine = underWine();
  if (wine) std::printf("Wine: access lists made up from the mode bits; existing folders unchanged\n");
  for (const std::string& folder : {dir.file("data"), made, existing}) {
    if (wine && folder == existing) continue;
    SCOPED_TRACE(folder);
    const AccessList acl = readAccessList(folder);
    EXPECT_EQ(acl.allowed.count(currentUserSid()), 1u);
    for (const auto& sid : acl.allowed) EXPECT_EQ(three.count(sid), 1u) << narrow(sid) << " may use the folder";
    if (wine) continue;
    EXPECT_TRUE(acl.isProtected);
    EXPECT_EQ(acl.entries, 3u);
    EXPECT_EQ(acl.allowed, three);
    EXPECT_TRUE(acl.inheritsToChildren);
  }
}

}  // namespace
}  // namespace navo
