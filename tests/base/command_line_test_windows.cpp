// The program's own command-line splitter against the system's
// CommandLineToArgvW: the same arguments for the lines that matter (quoted
// paths, escaped quotes, runs of backslashes and quotes) and for many random
// lines made of the characters that the rules treat specially.
#include "base/win.h"

#include <shellapi.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>


namespace navo {
namespace {

// What the system makes of the line, without the program's name.
std::vector<std::wstring> systemArgs(const std::wstring& line) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::wstring> out;
  if (!argv) return out;
  for (int i = 1; i < n; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

TEST(CommandLineArgs, SplitsAsTheSystemDoes) {
  const wchar_t* lines[] = {
      L"",
      L"prog",
      L"prog ",
      L" a b",
      L"\"C:\\Program Files\\navo-print.exe\" chrome-extension://abc/ --parent-window=0",
      L"\"C:\\a b\\p.exe\"next arg",
      L"\"unterminated program name",
      L"C:\\a\\p.exe \t a\t\tb  ",
      L"p \"a b\" \"\" c",
      L"p a\\b a\\\\b a\\\\\\\"b \"a\\\\\" \"a\\\\\\\"\"",
      L"p \"a\"\"b\" \"a\"\"\"b\" \"a\"\"\"\"b\" a\"\"b a\"\"\"b",
      L"p --config \"C:\\Users\\Shop Owner\\AppData\\Local\\NavoPrint\\config.json\"",
      L"p \\\"quoted\\\" \"\\\"\"",
      L"p \"\"\"\"\"\" \"\"\"\"\"\"\" x",
      L"p caf\u00e9 \u4e2d\u6587 \"\U0001F600 x\"",
  };
  for (const wchar_t* line : lines) EXPECT_EQ(commandLineArgs(line), systemArgs(line)) << narrow(line);
}

TEST(CommandLineArgs, RandomLinesSplitAsTheSystemDoes) {
  std::mt19937 rng(20261231);
  const wchar_t alphabet[] = {L'a', L' ', L'\t', L'"', L'\\', L'b'};
  for (int round = 0; round < 20000; ++round) {
    std::wstring line;
    const int length = static_cast<int>(rng() % 14);
    for (int i = 0; i < length; ++i) line += alphabet[rng() % std::size(alphabet)];
    ASSERT_EQ(commandLineArgs(line), systemArgs(line)) << narrow(line);
  }
}

}  // namespace
}  // namespace navo
