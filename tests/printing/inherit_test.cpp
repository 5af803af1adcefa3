// A program the agent starts (the browser opener, an installer) holds none
// of our handles: the helper program tries the values of ours.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/process.h"
#include "net/tcp.h"
#include "tests/printing/handle_probe.h"
#include "tests/support/tcp_sink.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

TEST(StartedPrograms, InheritNoHandleOfOurs) {
  auto sink = TcpSink::start();
  ASSERT_TRUE(sink) << sink.error().message();
  auto conn = TcpConn::dial(Context::background(), "127.0.0.1", (*sink)->port(), 5s);
  ASSERT_TRUE(conn) << conn.error().message();
  struct Case {
    const char* kind;
    std::intptr_t value;
  };
  std::vector<Case> cases = {{"socket", conn->native()}};
  // One marked inheritable on purpose stays behind too.
  if (auto h = openInheritableHandle()) cases.push_back({"inheritable", *h});
  const std::string helper = joinPath(parentPath(selfPath()), NAVO_PRINT_LOCK_HELPER);
  for (const auto& c : cases) {
    ASSERT_TRUE(std::string(c.kind) == "socket" ? socketUsable(c.value) : inheritableHandleUsable(c.value))
        << "the probe must work here: " << c.kind;
    auto child = startProcess(helper, {"probe", c.kind, std::to_string(c.value)});
    ASSERT_TRUE(child) << child.error().message();
    EXPECT_EQ(child->wait().value_or(-1), 0) << c.kind << " " << c.value << " reached the child";
  }
}

}  // namespace
}  // namespace navo
