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

}  // namespace
}  // namespace navo
