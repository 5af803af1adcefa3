// The CUPS backend against stand-in library calls: the job's steps, the
// error texts, cancelling a half-sent job, and the printer list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "printing/cups_posix.h"
#include "printing/print.h"

namespace navo {
namespace {

struct Fake {
  std::string failAt;  // the call that fails
  std::vector<std::string> calls;
  std::string queue, instance, title, docName, format, written;
  int writes = 0;
  std::vector<cups_dest_t> dests;
  ipp_status_t listError = IPP_STATUS_OK;
  // The named destination's printer-state and reasons (none: no options).
  std::vector<cups_option_t> destOptions;
  // What each look at the job gives; past the end the scheduler no longer lists it.
  std::vector<ipp_jstate_t> jobStates;
  std::size_t jobReads = 0;
  // From this look at the job on, the destination reads as stopped.
  std::size_t stopsAt = SIZE_MAX;
};
Fake* fake = nullptr;

http_t* const fakeHttp = reinterpret_cast<http_t*>(0x1000);
cups_dinfo_t* const fakeInfo = reinterpret_cast<cups_dinfo_t*>(0x2000);

bool failing(const char* call) {
  fake->calls.push_back(call);
  return fake->failAt == call;
}

// Owned as CUPS owns them: malloc'd strings, freed by freeDests.
cups_dest_t dest(const char* name, const char* instance, int isDefault) {
  cups_dest_t d{};
  d.name = strdup(name);
  d.instance = instance ? strdup(instance) : nullptr;
  d.is_default = isDefault;
  return d;
}

CupsCalls fakeCups() {
  CupsCalls c = realCups();
  c.connect = [](const char*, int, http_addrlist_t*, int, http_encryption_t, int, int, int*) -> http_t* {
    if (failing("connect")) {
      errno = ECONNREFUSED;
      return nullptr;
    }
    return fakeHttp;
  };
  c.close = [](http_t* h) {
    EXPECT_EQ(h, fakeHttp);
    fake->calls.push_back("close");
  };
  c.getNamedDest = [](http_t*, const char* name, const char* instance) -> cups_dest_t* {
    fake->queue = name;
    fake->instance = instance ? instance : "<none>";
    if (failing("getNamedDest")) return nullptr;
    auto* d = static_cast<cups_dest_t*>(std::calloc(1, sizeof(cups_dest_t)));
    *d = dest(name, instance, 0);
    d->num_options = static_cast<int>(fake->destOptions.size());
    d->options = fake->destOptions.data();
    if (fake->jobReads >= fake->stopsAt) {
      static cups_option_t stopped[] = {{const_cast<char*>("printer-state"), const_cast<char*>("5")},
                                        {const_cast<char*>("printer-state-reasons"), const_cast<char*>("paused")}};
      d->num_options = 2;
      d->options = stopped;
    }
    return d;
  };
  c.freeDests = [](int n, cups_dest_t* d) {
    fake->calls.push_back("freeDests");
    for (int i = 0; i < n; ++i) {
      std::free(d[i].name);
      std::free(d[i].instance);
    }
    std::free(d);
  };
  c.copyDestInfo = [](http_t*, cups_dest_t*) -> cups_dinfo_t* {
    return failing("copyDestInfo") ? nullptr : fakeInfo;
  };
  c.freeDestInfo = [](cups_dinfo_t* i) {
    EXPECT_EQ(i, fakeInfo);
    fake->calls.push_back("freeDestInfo");
  };
  c.createDestJob = [](http_t*, cups_dest_t*, cups_dinfo_t*, int* id, const char* title, int,
                       cups_option_t*) {
    fake->title = title;
    if (failing("createDestJob")) return IPP_STATUS_ERROR_NOT_AUTHORIZED;
    *id = 42;
    return IPP_STATUS_OK;
  };
  c.startDestDocument = [](http_t*, cups_dest_t*, cups_dinfo_t*, int id, const char* doc,
                           const char* format, int, cups_option_t*, int last) {
    EXPECT_EQ(id, 42);
    EXPECT_EQ(last, 1);
    fake->docName = doc;
    fake->format = format;
    return failing("startDestDocument") ? HTTP_STATUS_ERROR : HTTP_STATUS_CONTINUE;
  };
  c.writeRequestData = [](http_t*, const char* buf, size_t n) {
    fake->written.append(buf, n);
    ++fake->writes;
    return failing("writeRequestData") ? HTTP_STATUS_ERROR : HTTP_STATUS_CONTINUE;
  };
  c.finishDestDocument = [](http_t*, cups_dest_t*, cups_dinfo_t*) {
    return failing("finishDestDocument") ? IPP_STATUS_ERROR_DEVICE : IPP_STATUS_OK;
  };
  c.cancelDestJob = [](http_t*, cups_dest_t*, int id) {
    EXPECT_EQ(id, 42);
    fake->calls.push_back("cancelDestJob");
    return IPP_STATUS_OK;
  };
  c.getDests = [](http_t*, cups_dest_t** out) {
    fake->calls.push_back("getDests");
    const int n = static_cast<int>(fake->dests.size());
    *out = n ? static_cast<cups_dest_t*>(std::calloc(n, sizeof(cups_dest_t))) : nullptr;
    for (int i = 0; i < n; ++i) (*out)[i] = fake->dests[i];
    return n;
  };
  c.getJobs = [](http_t*, cups_job_t** jobs, const char* name, int mine, int which) {
    EXPECT_EQ(std::string(name), fake->queue);
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(which, CUPS_WHICHJOBS_ALL);
    if (fake->calls.empty() || fake->calls.back() != "getJobs") fake->calls.push_back("getJobs");
    *jobs = nullptr;
    if (fake->jobReads >= fake->jobStates.size()) return 0;
    *jobs = static_cast<cups_job_t*>(std::calloc(2, sizeof(cups_job_t)));
    (*jobs)[0].id = 41;
    (*jobs)[0].state = IPP_JSTATE_PENDING;
    (*jobs)[1].id = 42;
    (*jobs)[1].state = fake->jobStates[fake->jobReads++];
    return 2;
  };
  c.freeJobs = [](int, cups_job_t* jobs) { std::free(jobs); };
  c.followMillis = 300;
  c.pollMillis = 1;
  c.lastError = [] { return fake->listError; };
  c.lastErrorString = [] { return "stand-in says no"; };
  return c;
}

std::string down() {
  return "the CUPS scheduler isn't running (no answer from " + std::string(realCups().server()) + ")";
}

class Cups : public testing::Test {
 protected:
  void SetUp() override {
    fake = &state;
    cups() = fakeCups();
  }
  void TearDown() override {
    cups() = realCups();
    fake = nullptr;
  }
  Fake state;
};

TEST_F(Cups, RawJobWithTheWholeLabelInOneWrite) {
  const std::string label("^XA^FDok^FS^XZ\0\xff", 16);
  ASSERT_TRUE(printSystem("Zebra/small", label));
  EXPECT_EQ(state.queue, "Zebra");
  EXPECT_EQ(state.instance, "small");
  EXPECT_EQ(state.written, label);
  EXPECT_EQ(state.writes, 1);
  EXPECT_EQ(state.format, CUPS_FORMAT_RAW);
  EXPECT_EQ(state.title, "Navo Hub label");
  EXPECT_EQ(state.docName, "Navo Hub label");
  EXPECT_EQ(state.calls, (std::vector<std::string>{"connect", "getNamedDest", "copyDestInfo",
                                                   "createDestJob", "startDestDocument",
                                                   "writeRequestData", "finishDestDocument", "getJobs",
                                                   "freeDestInfo", "freeDests", "close"}));
}

TEST_F(Cups, FailuresAndCleanUp) {
  const struct {
    std::string failAt, want;
    std::vector<std::string> cleanup;  // the calls after the failing one
  } cases[] = {
      {"connect", "printer \"Zebra \\\"2\\\"\" not found on this PC: " + down(), {}},
      {"getNamedDest", "printer \"Zebra \\\"2\\\"\" not found on this PC: stand-in says no", {"close"}},
      {"copyDestInfo", "printer \"Zebra \\\"2\\\"\" refused the job: stand-in says no", {"freeDests", "close"}},
      {"createDestJob", "printer \"Zebra \\\"2\\\"\" refused the job: stand-in says no",
       {"freeDestInfo", "freeDests", "close"}},
      {"startDestDocument", "printer \"Zebra \\\"2\\\"\": stand-in says no",
       {"cancelDestJob", "freeDestInfo", "freeDests", "close"}},
      {"writeRequestData", "writing to printer \"Zebra \\\"2\\\"\" failed: stand-in says no",
       {"cancelDestJob", "freeDestInfo", "freeDests", "close"}},
      {"finishDestDocument", "stand-in says no", {"freeDestInfo", "freeDests", "close"}},
  };
  for (const auto& c : cases) {
    state = Fake{};
    state.failAt = c.failAt;
    auto r = printSystem("Zebra \"2\"", "^XA^XZ");
    if (c.failAt != "connect") {
      EXPECT_EQ(state.instance, "<none>");
    }
    ASSERT_FALSE(r) << c.failAt;
    EXPECT_EQ(r.error().message(), c.want);
    const auto at = std::find(state.calls.begin(), state.calls.end(), c.failAt);
    ASSERT_NE(at, state.calls.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, state.calls.end()), c.cleanup) << c.failAt;
  }
}

cups_option_t option(const char* name, const char* value) {
  return {const_cast<char*>(name), const_cast<char*>(value)};
}

TEST_F(Cups, APrinterThatCantPrintGetsNoJob) {
  const std::string zebra = "printer \"Zebra\" ";
  const struct {
    const char* state;
    const char* reasons;
    std::string want;  // empty: sent
  } cases[] = {
      {"3", "none", ""},
      {"4", "media-low-warning,connecting-to-device-report", ""},
      {"5", "paused", zebra + "is paused"},
      {"5", "none", zebra + "is paused"},
      {"3", "media-empty-error", zebra + "is out of labels"},
      {"3", "media-needed", zebra + "is out of labels"},
      {"4", "offline-report", zebra + "is offline"},
      {"3", "paused,media-empty-error,offline-report", zebra + "is offline"},
      {"3", "cover-open-error", zebra + "has its head open"},
      {"3", "media-jam-error", zebra + "reports an error (paper jam)"},
      {"3", "fuser-over-temp-error", zebra + "reports an error (fuser-over-temp)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.reasons);
    state = Fake{};
    state.destOptions = {option("printer-state", c.state), option("printer-state-reasons", c.reasons)};
    auto r = printSystem("Zebra", "^XA^XZ");
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->condition, PrinterCondition::ready);
      EXPECT_EQ(state.written, "^XA^XZ");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.want);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"connect", "getNamedDest", "freeDests", "close"}));
  }
  // Without a printer-state the state is unknown, and the label goes.
  state = Fake{};
  auto r = printSystem("Zebra", "^XA^XZ");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->known());
  // Without asking, nothing is read.
  state = Fake{};
  state.destOptions = {option("printer-state", "5")};
  state.jobStates = {IPP_JSTATE_CANCELED};
  ASSERT_TRUE(printSystem("Zebra", "^XA^XZ", PrintOptions{.askPrinter = false}));
  EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "getJobs"), 0);
}

TEST_F(Cups, TheJobIsFollowedUntilItCompletesOrCant) {
  const std::string zebra = "printer \"Zebra\"";
  const struct {
    const char* name;
    std::vector<ipp_jstate_t> states;
    std::size_t stopsAt;
    std::string want;  // empty: printed
    bool cancelled;
  } cases[] = {
      {"completed", {IPP_JSTATE_PENDING, IPP_JSTATE_PROCESSING, IPP_JSTATE_COMPLETED}, SIZE_MAX, "", false},
      {"no longer listed", {IPP_JSTATE_PROCESSING}, SIZE_MAX, "", false},
      {"cancelled", {IPP_JSTATE_PROCESSING, IPP_JSTATE_CANCELED}, SIZE_MAX, zebra + ": the label was cancelled in CUPS", false},
      {"aborted", {IPP_JSTATE_ABORTED}, SIZE_MAX, zebra + ": CUPS gave up on the label (aborted)", false},
      {"job stopped", {IPP_JSTATE_STOPPED}, SIZE_MAX, zebra + " reports an error (the job stopped)", true},
      // The backend failed and the scheduler stopped the queue: the job waits.
      {"queue stopped", {IPP_JSTATE_PROCESSING, IPP_JSTATE_PENDING, IPP_JSTATE_PENDING}, 2, zebra + " is paused", true},
      {"stuck", std::vector<ipp_jstate_t>(100000, IPP_JSTATE_PENDING), SIZE_MAX, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = Fake{};
    state.destOptions = {option("printer-state", "3"), option("printer-state-reasons", "none")};
    state.jobStates = c.states;
    state.stopsAt = c.stopsAt;
    auto r = printSystem("Zebra", "^XA^XZ");
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.want);
    }
    EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "cancelDestJob"), c.cancelled ? 1 : 0);
    EXPECT_EQ(state.calls.back(), "close");
  }
}

TEST_F(Cups, ListSortedByteWiseWithTheDefaultMarked) {
  state.dests = {dest("zebra", nullptr, 0), dest("Zebra", "small", 0), dest("Brother", nullptr, 1),
                 dest("Zebra", nullptr, 0)};
  auto list = listPrinters();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (std::vector<LocalPrinter>{{"Brother", true}, {"Zebra", false},
                                              {"Zebra/small", false}, {"zebra", false}}));
  EXPECT_EQ(state.calls.back(), "close");
}

TEST_F(Cups, ListEmptyOrFailing) {
  state.listError = IPP_STATUS_ERROR_NOT_FOUND;  // what CUPS says for no destinations
  auto list = listPrinters();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());

  state.listError = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
  list = listPrinters();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "stand-in says no");

  state.failAt = "connect";
  list = listPrinters();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), down());
}

}  // namespace
}  // namespace navo
