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
                                                   "writeRequestData", "finishDestDocument",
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
