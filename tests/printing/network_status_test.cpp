// The printer's state around a network print, against the sink in each of
// its states: no label for a printer that reports a problem, the label byte
// for byte for one that is ready or silent, and a failure for one that
// resets the label's connection or reports a problem after it.
#include "printing/network_status.h"

#include <gtest/gtest.h>

#include "printing/print.h"
#include "tests/support/tcp_sink.h"
#include "tests/support/testenv.h"

namespace navo {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<TcpSink> startSink(TcpSink::Printer p) {
  TcpSink::Options o;
  o.printer = p;
  auto s = TcpSink::start(o);
  EXPECT_TRUE(s) << (s ? "" : s.error().message());
  return s ? std::move(*s) : nullptr;
}

PrinterRef refFor(const TcpSink& sink) { return PrinterRef{"network", "", "127.0.0.1", sink.port()}; }

// What the printer check learns of it now; unknown when nothing new.
PrinterCondition checked(const PrinterRef& ref) {
  return queryPrinterState(Context::background(), ref).value_or(PrinterReading{}).state.condition;
}

const std::string label = "^XA^FO20,20^A0N,30,30^FDNavo^FS^XZ\r\n";

TEST(NetworkPrinterState, EachStateBeforeTheLabel) {
  using C = PrinterCondition;
  const struct {
    const char* name;
    TcpSink::Printer printer;
    C want;
    const char* predicate;  // empty: printed
  } cases[] = {
      {"ready", {}, C::ready, ""},
      {"paper out", {.paperOut = true}, C::outOfLabels, "is out of labels"},
      {"head open", {.headOpen = true}, C::headOpen, "has its head open"},
      {"ribbon out", {.ribbonOut = true}, C::outOfRibbon, "is out of ribbon"},
      {"paused", {.paused = true}, C::paused, "is paused"},
      {"silent", {.silent = true}, C::unknown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = startSink(c.printer);
    ASSERT_TRUE(sink);
    const std::string name = "the label printer at " + sink->address();
    auto r = printJobLocked(refFor(*sink), label);
    if (*c.predicate) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), name + " " + c.predicate);
      EXPECT_EQ(printerStateOf(r.error())->condition, c.want);
      EXPECT_EQ(sink->connections(), 1u) << "only the query";
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->condition, c.want);
    EXPECT_EQ(sink->waitForPayloads(1, 10s), std::vector<std::string>{label});
  }
}

TEST(NetworkPrinterState, ASilentPrinterIsNotAskedAgain) {
  // Two queries in a row without an answer: one may be a slow moment.
  auto sink = startSink({.silent = true});
  ASSERT_TRUE(sink);
  for (const char* label : {"one", "two", "three"}) EXPECT_TRUE(printJob(refFor(*sink), label));
  EXPECT_EQ(sink->waitForPayloads(3, 10s), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(sink->queries(), 2u);
  EXPECT_FALSE(networkPrinterAnswers("127.0.0.1", sink->port()));
  // The periodic check leaves it alone as well.
  EXPECT_EQ(checked(refFor(*sink)), PrinterCondition::unknown);
  EXPECT_EQ(sink->queries(), 2u);
}

TEST(NetworkPrinterState, ALateAnswerIsNotSilence) {
  // The first answer comes after the 2 s limit: the label goes as to a
  // printer that didn't answer, but the printer isn't written off as a
  // silent one, so the next label asks again, and finds it out of labels.
  auto sink = startSink({.answerAfter = 2500ms});
  ASSERT_TRUE(sink);
  const PrinterRef ref = refFor(*sink);
  auto first = printJob(ref, label);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_FALSE(first->known());
  sink->setPrinter({.paperOut = true});
  auto second = printJob(ref, label);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "the label printer at " + sink->address() + " is out of labels");
  EXPECT_EQ(sink->payloads(), std::vector<std::string>{label});
  EXPECT_EQ(sink->queries(), 2u);
}

TEST(NetworkPrinterState, AQueryLeftOpenIsClosedBeforeTheLabel) {
  // The check's query waits for a late answer; a label that comes first
  // doesn't queue behind it.
  auto sink = startSink({});
  ASSERT_TRUE(sink);
  const PrinterRef ref = refFor(*sink);
  ASSERT_TRUE(printJob(ref, label));
  sink->setPrinter({.answerAfter = 5s});
  EXPECT_EQ(checked(ref), PrinterCondition::unknown);
  sink->setPrinter({});
  auto r = printJob(ref, label);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->condition, PrinterCondition::ready) << "one slow answer doesn't make it silent";
  EXPECT_EQ(sink->waitForPayloads(2, 10s), (std::vector<std::string>{label, label}));
  EXPECT_EQ(sink->labelsBehindQueries(), 0u);
}

TEST(NetworkPrinterState, AfterTheLabel) {
  // The label used up the last of the paper: it may not have come out whole.
  auto lastLabel = startSink({.labelsLeft = 1});
  ASSERT_TRUE(lastLabel);
  auto r = printJob(refFor(*lastLabel), label);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the label printer at " + lastLabel->address() + " is out of labels");
  EXPECT_EQ(lastLabel->payloads(), std::vector<std::string>{label});
  EXPECT_EQ(lastLabel->queries(), 2u);

  // A reset once the whole label came, and one part of the way into a
  // label far larger than the socket buffers: both are failures.
  // Wine reads a reset as an orderly end (docs/wine.md); Windows and Linux
  // report it.
  if (underWine()) return;
  for (std::size_t size : {label.size(), std::size_t{3} << 20}) {
    const std::string data = size == label.size() ? label : std::string(size, 'x');
    auto resets = startSink({.resetAfter = size == label.size() ? label.size() : 1000});
    ASSERT_TRUE(resets);
    auto sent = printJob(refFor(*resets), data);
    ASSERT_FALSE(sent) << size;
    if (size == label.size()) {
      EXPECT_EQ(sent.error().message(),
                "the label printer at " + resets->address() + " reset the connection during the send");
    }
  }
}

TEST(NetworkPrinterState, SettingOffAsksNothing) {
  auto sink = startSink({.paperOut = true});
  ASSERT_TRUE(sink);
  auto r = printJob(refFor(*sink), label, PrintOptions{.askPrinter = false});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->known());
  EXPECT_EQ(sink->waitForPayloads(1, 10s), std::vector<std::string>{label});
  EXPECT_EQ(sink->queries(), 0u);
}

TEST(NetworkPrinterState, QueryWithoutPrinting) {
  auto sink = startSink({});
  ASSERT_TRUE(sink);
  const PrinterRef ref = refFor(*sink);
  // Asked only once it is known to answer.
  EXPECT_EQ(checked(ref), PrinterCondition::unknown);
  ASSERT_TRUE(printJob(ref, label));
  sink->setPrinter({.headOpen = true});
  EXPECT_EQ(checked(ref), PrinterCondition::headOpen);
  sink.reset();  // switched off
  EXPECT_EQ(checked(ref), PrinterCondition::offline);
  // A label for it fails as before, and names the state.
  auto r = printJob(ref, label);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("couldn't reach the printer at 127.0.0.1:")) << r.error().message();
  EXPECT_EQ(printerStateOf(r.error())->condition, PrinterCondition::offline);
}

}  // namespace
}  // namespace navo
