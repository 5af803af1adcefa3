// The printer's state on each way a label reaches a network printer (a
// Navo Hub job, the extension's sticker, the page's test sticker), with the
// sink in each state; and what the agent keeps and shows of it.
#include "agent_fixture.h"

#include "nativehost/requests.h"
#include "printing/sticker.h"
#include "tests/support/tcp_sink.h"

namespace navo {
namespace {

using PrinterStates = AgentFixture;

const std::string label = "^XA^FO20,20^A0N,30,30^FDJob^FS^XZ";

TEST_F(PrinterStates, EachSinkStateOnEveryWayToThePrinter) {
  const struct {
    const char* name;
    TcpSink::Printer printer;
    const char* predicate;  // empty: printed
    const char* word;       // the page's word for the state afterwards
  } cases[] = {
      {"ready", {}, "", "Ready"},
      {"paper out", {.paperOut = true}, "is out of labels", "Out of labels"},
      {"head open", {.headOpen = true}, "has its head open", "Head open"},
      {"paused", {.paused = true}, "is paused", "Paused"},
      {"ribbon out", {.ribbonOut = true}, "is out of ribbon", "Out of ribbon"},
      {"silent", {.silent = true}, "", ""},
  };
  realPrinting = true;
  pairInFile();
  startAgent();
  std::size_t reported = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpSink::Options o;
    o.printer = c.printer;
    auto sink = TcpSink::start(o);
    ASSERT_TRUE(sink);
    const PrinterRef ref{"network", "", "127.0.0.1", (*sink)->port()};
    const std::string sentence = format("the label printer at %s %s", (*sink)->address(), c.predicate);
    const bool prints = !*c.predicate;
    ASSERT_TRUE(store->Update([&](Config& cfg) { cfg.StickerPrinter = ref; }));

    // A job from Navo Hub.
    hub.queueJob({0, "zpl", label, ref});
    auto results = hub.waitForResults(++reported, 20s);
    ASSERT_EQ(results.size(), reported);
    EXPECT_EQ(results.back().status, prints ? "printed" : "failed");
    EXPECT_EQ(results.back().error, prints ? "" : sentence);
    const JobRecord job = agent->Status().Jobs.at(0);
    EXPECT_EQ(job.Advice.empty(), prints);

    // The extension's sticker, through the native host's request.
    const Reply sticker = handleNative(R"({"type":"print","zpl":"^XA^FDsticker^FS^XZ"})", store->path(),
                                       systemPrinting());
    EXPECT_EQ(sticker.at("ok"), prints);
    if (!prints) {
      EXPECT_EQ(sticker.at("error"), sentence);
    }

    // The page's test sticker.
    auto test = agent->PrintTestSticker();
    EXPECT_EQ(bool(test), prints);
    if (!test) {
      EXPECT_EQ(test.error().message(), sentence);
    }

    // Byte for byte where it printed; nothing where it didn't.
    const auto payloads = (*sink)->waitForPayloads(prints ? 3 : 0, 10s);
    if (prints)
      EXPECT_EQ(payloads, (std::vector<std::string>{label, "^XA^FDsticker^FS^XZ", kTestSticker}));
    else
      EXPECT_TRUE(payloads.empty());

    const ordered_json status = toJSON(agent->Status());
    if (*c.word)
      EXPECT_EQ(status["sticker_printer_state"]["text"], c.word) << status.dump();
    else
      EXPECT_FALSE(status.contains("sticker_printer_state")) << status.dump();
  }
}

TEST_F(PrinterStates, StatusKeysAndThePeriodicCheck) {
  auto sink = TcpSink::start();
  ASSERT_TRUE(sink);
  const PrinterRef ref{"network", "", "127.0.0.1", (*sink)->port()};
  hub.setPrinter(ref);
  realPrinting = true;
  checkPeriod = 20ms;
  pairInFile();
  startAgent();
  ASSERT_TRUE(eventually([&] { return agent->Status().Printer.has_value(); }));
  // Not asked before it is known to answer.
  EXPECT_FALSE(agent->Status().LabelPrinterState);
  hub.queueJob({0, "zpl", label, std::nullopt});
  ASSERT_EQ(hub.waitForResults(1, 20s).size(), 1u);
  ordered_json status = toJSON(agent->Status());
  // The new keys come after every key the page already reads.
  std::vector<std::string> keys;
  for (const auto& [k, v] : status.items()) keys.push_back(k);
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys.back(), "label_printer_state");
  EXPECT_EQ(keys[keys.size() - 2], "watch");
  EXPECT_EQ(status["label_printer_state"]["state"], "ready");

  // The state is read again only once it is a minute old. A check may
  // still be asking from before (it can start while the job runs): what it
  // brings is as old as its question, so the step below makes it due all
  // the same; the wait ends once a check that asked after the step is in.
  auto stepClock = [&](std::chrono::seconds ahead) {
    const auto at = std::chrono::system_clock::now() + ahead;
    clockAhead = ahead;
    return at;
  };
  const auto firstStep = stepClock(61s);
  ASSERT_TRUE(eventually([&] {
    auto s = agent->Status().LabelPrinterState;
    return s && s->at >= firstStep;
  }));
  EXPECT_EQ(agent->Status().LabelPrinterState->state.condition, PrinterCondition::ready);

  // A minute later the printer's head is open, and its answer comes after
  // a label's 2 s: the check, which no label waits for, still takes it,
  // with one query.
  const std::size_t asked = (*sink)->queries();
  (*sink)->setPrinter({.headOpen = true, .answerAfter = 2500ms});
  stepClock(122s);
  ASSERT_TRUE(eventually([&] {
    auto s = agent->Status().LabelPrinterState;
    return s && s->state.condition == PrinterCondition::headOpen;
  }));
  EXPECT_EQ(toJSON(agent->Status())["label_printer_state"]["cause"], "head_open");
  // ...and then not again within the minute, however often the check runs.
  const std::size_t after = (*sink)->queries();
  EXPECT_EQ(after, asked + 1);
  (void)(*sink)->waitForQueries(after + 1, 200ms);
  EXPECT_EQ((*sink)->queries(), after);
}

TEST_F(PrinterStates, SettingOffNeverAsks) {
  TcpSink::Options o;
  o.printer.paperOut = true;
  auto sink = TcpSink::start(o);
  ASSERT_TRUE(sink);
  hub.setPrinter(PrinterRef{"network", "", "127.0.0.1", (*sink)->port()});
  realPrinting = true;
  checkPeriod = 20ms;
  pairInFile();
  ASSERT_TRUE(store->Update([](Config& c) { c.PrinterStatus = false; }));
  startAgent();
  hub.queueJob({0, "zpl", label, std::nullopt});
  auto results = hub.waitForResults(1, 20s);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].status, "printed");
  EXPECT_EQ((*sink)->queries(), 0u);
  EXPECT_FALSE(agent->Status().LabelPrinterState);
}

}  // namespace
}  // namespace navo
