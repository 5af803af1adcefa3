#include "base/files.h"

#include <gtest/gtest.h>

#include "tests/support/testdir.h"

namespace navo {
namespace {

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemp) {
  TestDir dir;
  const std::string path = dir.file("nested/deeper/config.json");
  ASSERT_TRUE(makePrivateDirs(parentPath(path)));
  ASSERT_TRUE(writeFileAtomic(path, "first"));
  ASSERT_TRUE(writeFileAtomic(path, "second, longer"));
  EXPECT_EQ(readFile(path).value(), "second, longer");
  EXPECT_TRUE(isNotFound(readFile(path + ".tmp").error()));
}

TEST(Files, FailedWriteKeepsThePreviousFile) {
  TestDir dir;
  const std::string path = dir.file("config.json");
  ASSERT_TRUE(writeFileAtomic(path, "kept"));
  // A folder in the way of the temporary file makes the write fail.
  ASSERT_TRUE(makePrivateDirs(path + ".tmp"));
  auto r = writeFileAtomic(path, "lost");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message().empty());
  EXPECT_EQ(readFile(path).value(), "kept");
}

TEST(Files, MissingFileIsRecognised) {
  TestDir dir;
  auto r = readFile(dir.file("none.json"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(isNotFound(r.error()));
  EXPECT_TRUE(removeFile(dir.file("none.json")));
}

TEST(Files, NonAsciiPathsRoundTrip) {
  TestDir dir;
  const std::string path = dir.file("Rechnungen \xC3\xA9t\xC3\xA9/\xE2\x86\x92.txt");
  ASSERT_TRUE(makePrivateDirs(parentPath(path)));
  ASSERT_TRUE(writeFileAtomic(path, "x"));
  EXPECT_EQ(readFile(path).value(), "x");
}

TEST(Files, AppendFileCountsSize) {
  TestDir dir;
  auto f = AppendFile::open(dir.file("a.log"));
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("12345"));
  EXPECT_EQ(f->size(), 5);
  f->close();
  auto again = AppendFile::open(dir.file("a.log"));
  ASSERT_TRUE(again->write("67"));
  EXPECT_EQ(again->size(), 7);
}

TEST(Files, MoveNoReplaceNeverOverwrites) {
  TestDir dir;
  const std::string from = dir.file("scan.pdf"), taken = dir.file("taken.pdf"), folder = dir.file("folder");
  ASSERT_TRUE(writeFile(from, "new"));
  ASSERT_TRUE(writeFile(taken, "old"));
  ASSERT_TRUE(makeDirs(folder));
  for (const auto& target : {taken, folder}) {
    auto r = moveNoReplace(from, target);
    ASSERT_FALSE(r) << target;
    EXPECT_TRUE(isAlreadyExists(r.error())) << r.error().message();
  }
  EXPECT_EQ(readFile(taken).value(), "old");
  EXPECT_EQ(readFile(from).value(), "new");
  ASSERT_TRUE(moveNoReplace(from, dir.file("free.pdf")));
  EXPECT_EQ(readFile(dir.file("free.pdf")).value(), "new");
  EXPECT_FALSE(pathExists(from).value());
  EXPECT_TRUE(isNotFound(moveNoReplace(from, dir.file("again.pdf")).error()));
}

TEST(Files, ListDirSortsByNameWithSizesAndTimes) {
  TestDir dir;
  ASSERT_TRUE(writeFile(dir.file("b.pdf"), "12345"));
  ASSERT_TRUE(writeFile(dir.file("a.pdf"), ""));
  ASSERT_TRUE(makeDirs(dir.file("c")));
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
  auto list = listDir(dir.path());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "a.pdf");
  EXPECT_EQ((*list)[1].name, "b.pdf");
  EXPECT_EQ((*list)[1].size, 5);
  EXPECT_TRUE((*list)[1].statOK);
  EXPECT_GT((*list)[1].modified, before);
  EXPECT_TRUE((*list)[2].isDir);
  EXPECT_FALSE(listDir(dir.file("missing")));
}

// What is read through a held file is what it opened, from the start on
// every read, whatever happens to the name meanwhile: on Windows the
// replacement is refused, on POSIX it takes the name but not the handle.
TEST(Files, AHeldFileReadsWhatItOpened) {
  TestDir dir;
  const std::string path = dir.file("update.exe");
  const std::string bytes(600000, 'a');  // more than one piece
  ASSERT_TRUE(writePrivateFile(path, bytes));
  ASSERT_TRUE(writePrivateFile(dir.file("other.exe"), "evil"));
  auto held = HeldFile::open(path);
  ASSERT_TRUE(held) << held.error().message();
  (void)renameFile(dir.file("other.exe"), path);
  for (int i = 0; i < 2; ++i) {
    std::string read;
    std::size_t pieces = 0;
    ASSERT_TRUE(held->readAll([&](std::string_view piece) {
      read.append(piece);
      ++pieces;
    }));
    EXPECT_EQ(read, bytes);
    EXPECT_GT(pieces, 1u);
  }
  held->close();
  EXPECT_FALSE(held->readAll([](std::string_view) {}));
  EXPECT_TRUE(isNotFound(HeldFile::open(dir.file("missing.exe")).error()));
}

TEST(Files, ReadFileStopsAtItsLimit) {
  TestDir dir;
  const std::string path = dir.file("f");
  ASSERT_TRUE(writeFile(path, "hello"));
  EXPECT_EQ(readFile(path, 3).value(), "hel");
  EXPECT_EQ(readFile(path, 5).value(), "hello");
  EXPECT_EQ(readFile(path, 6).value(), "hello");
  EXPECT_EQ(readFile(path, 0).value(), "");
}

}  // namespace
}  // namespace navo
