// The spooler backend against stand-in spooler calls: the datatype choice,
// the driver buffer growth, the error texts, the clean-up order and the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "printing/print.h"
#include "printing/spooler_windows.h"

namespace navo {
namespace {

struct Fake {
  std::string failAt;  // the call that fails, with ERROR_ACCESS_DENIED
  DWORD driverAttributes = 0;
  DWORD driverNeeds = 10240;  // what the driver record takes
  // Call names in order, a failing call included. Back-to-back getPrinter or getJob calls share
  // one entry, and getDefaultPrinter leaves none.
  std::vector<std::string> calls;
  // The size offered by each getPrinterDriver call, so a retry with a larger buffer shows up as a
  // second entry.
  std::vector<DWORD> driverBuffers;
  std::wstring openedName, docName, datatype;
  bool outputFileNull = false;
  std::string written;
  std::vector<std::wstring> printers;
  std::wstring defaultPrinter;  // empty: none set
  bool enumFails = false;
  DWORD printerStatus = 0, printerAttributes = 0;
  // What GetJobW gives, one entry a call; past the end the job has left
  // the queue (ERROR_INVALID_PARAMETER).
  std::vector<DWORD> jobStates;
  // Index of the next jobStates entry. It moves on only when a call really fills a record.
  std::size_t jobReads = 0;
  DWORD deletedJob = 0;
};
Fake* fake = nullptr;

HANDLE const fakePrinter = reinterpret_cast<HANDLE>(0x1234);

// Returns TRUE when the call has to fail, the reverse of a spooler result, so callers negate it.
// The name is recorded first, which lets a test find the failing call in the list. With failAt
// empty no name matches and every call succeeds.
BOOL failing(const char* call) {
  fake->calls.push_back(call);
  if (fake->failAt != call) return FALSE;
  SetLastError(ERROR_ACCESS_DENIED);
  return TRUE;
}

// Starts from the real table, so a call that isn't replaced below stays the real one.
SpoolerCalls fakeSpooler() {
  SpoolerCalls s = realSpooler();
  s.openPrinter = [](LPWSTR name, LPHANDLE h, LPPRINTER_DEFAULTSW defaults) -> BOOL {
    fake->openedName = name;
    EXPECT_EQ(defaults, nullptr);
    // Doesn't go through failing() because a failed open sets its own error code,
    // ERROR_INVALID_PRINTER_NAME, from which the "not found on this PC" text is made.
    if (fake->failAt == "openPrinter") {
      fake->calls.push_back("openPrinter");
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return FALSE;
    }
    fake->calls.push_back("openPrinter");
    *h = fakePrinter;
    return TRUE;
  };
  s.getPrinterDriver = [](HANDLE h, LPWSTR env, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed) -> BOOL {
    EXPECT_EQ(h, fakePrinter);
    EXPECT_EQ(env, nullptr);
    EXPECT_EQ(level, 8u);
    // Recorded before any return, so refused and too-small attempts are counted too.
    fake->driverBuffers.push_back(size);
    if (failing("getPrinterDriver")) return FALSE;
    *needed = fake->driverNeeds;
    // With driverNeeds at 20000 a first try of 10240 bytes ends here with the wanted size in
    // *needed, and a second try of 20000 passes.
    if (size < fake->driverNeeds) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* info = reinterpret_cast<DRIVER_INFO_8W*>(buf);
    // Zeroed first, so the backend sees null pointers and zeros in all fields but the attributes.
    std::memset(info, 0, sizeof *info);
    info->dwPrinterDriverAttributes = fake->driverAttributes;
    return TRUE;
  };
  s.startDocPrinter = [](HANDLE, DWORD level, LPBYTE p) -> DWORD {
    EXPECT_EQ(level, 1u);
    const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(p);
    // The strings are copied now because the record belongs to the caller and may be gone when the
    // test looks.
    fake->docName = doc->pDocName;
    fake->datatype = doc->pDatatype;
    fake->outputFileNull = doc->pOutputFile == nullptr;
    // 0 means failure, anything else is the job id. getJob below expects this same 7.
    return failing("startDocPrinter") ? 0 : 7;
  };
  s.startPagePrinter = [](HANDLE) -> BOOL { return !failing("startPagePrinter"); };
  s.writePrinter = [](HANDLE, LPVOID p, DWORD n, LPDWORD written) -> BOOL {
    // The length comes from n, so zero bytes in a label are kept. The bytes are stored even when
    // the call is then made to fail.
    fake->written.append(static_cast<const char*>(p), n);
    *written = n;
    return !failing("writePrinter");
  };
  s.endPagePrinter = [](HANDLE) -> BOOL { return !failing("endPagePrinter"); };
  s.endDocPrinter = [](HANDLE) -> BOOL { return !failing("endDocPrinter"); };
  s.closePrinter = [](HANDLE h) -> BOOL {
    EXPECT_EQ(h, fakePrinter);
    return !failing("closePrinter");
  };
  s.enumPrinters = [](DWORD flags, LPWSTR server, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed,
                      LPDWORD returned) -> BOOL {
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(level, 5u);
    fake->calls.push_back("enumPrinters");
    if (fake->enumFails) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // The records first, then the names they point at, as the spooler lays them out.
    const DWORD n = static_cast<DWORD>(fake->printers.size());
    // Bytes for the records plus each name with its terminator: one printer called "Zebra" needs
    // one record and (5 + 1) * 2 = 12 bytes. With no printers this is 0, so even the first call
    // with no buffer succeeds.
    DWORD want = n * sizeof(PRINTER_INFO_5W);
    for (const auto& p : fake->printers) want += static_cast<DWORD>((p.size() + 1) * sizeof(wchar_t));
    *needed = want;
    *returned = 0;
    if (size < want) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* recs = reinterpret_cast<PRINTER_INFO_5W*>(buf);
    // Names start right after the last record, and each one follows the terminator of the name
    // before it.
    auto* text = reinterpret_cast<wchar_t*>(buf + n * sizeof(PRINTER_INFO_5W));
    for (DWORD i = 0; i < n; ++i) {
      std::memset(&recs[i], 0, sizeof recs[i]);
      recs[i].pPrinterName = text;
      std::wmemcpy(text, fake->printers[i].c_str(), fake->printers[i].size() + 1);
      text += fake->printers[i].size() + 1;
    }
    *returned = n;
    return TRUE;
  };
  s.getPrinter = [](HANDLE h, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed) -> BOOL {
    EXPECT_EQ(h, fakePrinter);
    EXPECT_EQ(level, 2u);
    // The sizing call and the one that reads count as one.
    if (fake->calls.empty() || fake->calls.back() != "getPrinter") fake->calls.push_back("getPrinter");
    *needed = sizeof(PRINTER_INFO_2W);
    // The size is reported before this check, so a call with a short buffer learns what to
    // allocate.
    if (size < *needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buf);
    std::memset(info, 0, sizeof *info);
    info->Status = fake->printerStatus;
    info->Attributes = fake->printerAttributes;
    return TRUE;
  };
  s.getJob = [](HANDLE, DWORD id, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed) -> BOOL {
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(level, 1u);
    if (fake->calls.empty() || fake->calls.back() != "getJob") fake->calls.push_back("getJob");
    // Checked before the size, so once the states run out even a sizing call says that the job is
    // gone. An empty jobStates means it was gone at the first look.
    if (fake->jobReads >= fake->jobStates.size()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *needed = sizeof(JOB_INFO_1W);
    if (size < *needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    auto* info = reinterpret_cast<JOB_INFO_1W*>(buf);
    std::memset(info, 0, sizeof *info);
    info->JobId = id;
    // Advances here and not in the sizing branch; otherwise a sizing call would use up a state
    // that the backend never saw.
    info->Status = fake->jobStates[fake->jobReads++];
    return TRUE;
  };
  // Accepts nothing but a delete without a record. The id is kept so that a test can tell which
  // job was removed.
  s.setJob = [](HANDLE, DWORD id, DWORD level, LPBYTE info, DWORD command) -> BOOL {
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(command, static_cast<DWORD>(JOB_CONTROL_DELETE));
    fake->calls.push_back("setJob");
    fake->deletedJob = id;
    return TRUE;
  };
  // Short limits keep the test of a job that never finishes quick: it is given up after 300 ms,
  // with 1 ms between reads.
  s.followMillis = 300;
  s.pollMillis = 1;
  s.getDefaultPrinter = [](LPWSTR buf, LPDWORD chars) -> BOOL {
    if (fake->defaultPrinter.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    // Counted in characters with the terminator, so "Zebra" needs 6. A null or shorter buffer gets
    // that number back in *chars.
    const DWORD want = static_cast<DWORD>(fake->defaultPrinter.size() + 1);
    if (!buf || *chars < want) {
      *chars = want;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::wmemcpy(buf, fake->defaultPrinter.c_str(), want);
    *chars = want;
    return TRUE;
  };
  return s;
}

// googletest makes a new fixture object for each test, so state starts out with its defaults every
// time.
class Spooler : public testing::Test {
 protected:
  void SetUp() override {
    fake = &state;
    // spooler() gives the table that the backend calls through, so this assignment redirects the
    // code under test.
    spooler() = fakeSpooler();
  }
  void TearDown() override {
    spooler() = realSpooler();
    fake = nullptr;
  }
  Fake state;
};

TEST_F(Spooler, RawDocumentWithTheWholeLabel) {
  // The length is given because the label holds a zero byte: 14 bytes of ZPL, then \0 and \xff,
  // make 16. Without it the string would end at the zero.
  const std::string label("^XA^FDok^FS^XZ\0\xff", 16);
  ASSERT_TRUE(printSystem("Zebra ZD421 (Kasse) é", label));
  EXPECT_EQ(state.openedName, L"Zebra ZD421 (Kasse) \u00e9");
  EXPECT_EQ(state.docName, L"Navo Hub label");
  EXPECT_TRUE(state.outputFileNull);
  EXPECT_EQ(state.datatype, L"RAW");
  EXPECT_EQ(state.written, label);
  // getPrinterDriver shows once since the first buffer of 10240 bytes is enough. getJob follows
  // the end of the document and finds the job already gone.
  EXPECT_EQ(state.calls, (std::vector<std::string>{"openPrinter", "getPrinter", "getPrinterDriver",
                                                   "startDocPrinter", "startPagePrinter", "writePrinter",
                                                   "endPagePrinter", "endDocPrinter", "getJob", "closePrinter"}));
}

TEST_F(Spooler, XpsDriverGetsXpsPassAfterTheBufferGrows) {
  // Both bits are set here and only the lower one further down, which shows that 0x2 alone decides
  // for XPS_PASS.
  state.driverAttributes = 0x00000002 | 0x00000001;
  state.driverNeeds = 20000;
  ASSERT_TRUE(printSystem("Zebra", "^XA^XZ"));
  EXPECT_EQ(state.datatype, L"XPS_PASS");
  EXPECT_EQ(state.driverBuffers, (std::vector<DWORD>{10240, 20000}));

  // Overwrites the object in place, so fake still points at it and the earlier buffers and calls
  // are dropped.
  state = Fake{};
  state.driverAttributes = 0x00000001;  // packaged, not XPS
  ASSERT_TRUE(printSystem("Zebra", "^XA^XZ"));
  EXPECT_EQ(state.datatype, L"RAW");
  EXPECT_EQ(state.driverBuffers, (std::vector<DWORD>{10240}));
}

// Fails one call at a time and checks two things: the sentence that comes back, and that what was
// opened before the failure is closed again in reverse order. The job is followed only when the
// page was ended without an error.
TEST_F(Spooler, FailuresAndCleanUp) {
  const std::string denied = systemMessage(ERROR_ACCESS_DENIED);
  const struct {
    std::string failAt, want;
    std::vector<std::string> after;  // the calls after the failing one
  } cases[] = {
      {"openPrinter", "printer \"Zebra\\t2\" not found on this PC: " + systemMessage(ERROR_INVALID_PRINTER_NAME), {}},
      {"getPrinterDriver", "printer \"Zebra\\t2\" refused the job: " + denied, {"closePrinter"}},
      {"startDocPrinter", "printer \"Zebra\\t2\" refused the job: " + denied, {"closePrinter"}},
      {"startPagePrinter", "printer \"Zebra\\t2\": " + denied, {"endDocPrinter", "closePrinter"}},
      {"writePrinter", "writing to printer \"Zebra\\t2\" failed: " + denied,
       {"endPagePrinter", "endDocPrinter", "closePrinter"}},
      {"endPagePrinter", denied, {"endDocPrinter", "closePrinter"}},
      // Clean-up results are not the print's.
      {"endDocPrinter", "", {"getJob", "closePrinter"}},
      {"closePrinter", "", {}},
  };
  for (const auto& c : cases) {
    state = Fake{};
    state.failAt = c.failAt;
    // The tab in the name must come out as the two characters \t in the message, so that a name
    // can't break up the sentence.
    auto r = printSystem("Zebra\t2", "^XA^XZ");
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.failAt;
    } else {
      ASSERT_FALSE(r) << c.failAt;
      EXPECT_EQ(r.error().message(), c.want);
    }
    const auto at = std::find(state.calls.begin(), state.calls.end(), c.failAt);
    // Stops here if the call was never made, since at + 1 below would step past the end.
    ASSERT_NE(at, state.calls.end()) << c.failAt;
    EXPECT_EQ(std::vector<std::string>(at + 1, state.calls.end()), c.after) << c.failAt;
  }
}

// A state that prevents printing has to be found before a document is started. Where several bits
// are set, the table fixes which one is named: paper out together with paused gives "out of
// labels".
TEST_F(Spooler, APrinterThatCantPrintGetsNoJob) {
  const struct {
    DWORD status, attributes;
    std::string want;  // empty: spooled
  } cases[] = {
      {0, 0, ""},
      {PRINTER_STATUS_BUSY | PRINTER_STATUS_WARMING_UP | PRINTER_STATUS_POWER_SAVE, 0, ""},
      {0, PRINTER_ATTRIBUTE_WORK_OFFLINE, "printer \"Zebra\" is offline"},
      {PRINTER_STATUS_OFFLINE, 0, "printer \"Zebra\" is offline"},
      {PRINTER_STATUS_NOT_AVAILABLE, 0, "printer \"Zebra\" is offline"},
      {PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_PAUSED, 0, "printer \"Zebra\" is out of labels"},
      {PRINTER_STATUS_DOOR_OPEN, 0, "printer \"Zebra\" has its head open"},
      {PRINTER_STATUS_PAUSED, 0, "printer \"Zebra\" is paused"},
      {PRINTER_STATUS_ERROR, 0, "printer \"Zebra\" reports an error"},
      {PRINTER_STATUS_PAPER_JAM | PRINTER_STATUS_ERROR, 0, "printer \"Zebra\" reports an error (paper jam)"},
  };
  for (const auto& c : cases) {
    state = Fake{};
    state.printerStatus = c.status;
    state.printerAttributes = c.attributes;
    auto r = printSystem("Zebra", "^XA^XZ");
    if (c.want.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->condition, PrinterCondition::ready);
      EXPECT_EQ(state.written, "^XA^XZ");
      continue;
    }
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
    // Neither the driver nor a document is touched, and the handle is still closed.
    EXPECT_EQ(state.calls, (std::vector<std::string>{"openPrinter", "getPrinter", "closePrinter"}));
  }
  // Without asking, the printer's state is not read.
  state = Fake{};
  state.printerStatus = PRINTER_STATUS_OFFLINE;
  // Turning askPrinter off skips both the look before the job and the follow after it, so an
  // offline printer still takes the label.
  ASSERT_TRUE(printSystem("Zebra", "^XA^XZ", PrintOptions{.askPrinter = false}));
  EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "getPrinter"), 0);
  EXPECT_EQ(std::count(state.calls.begin(), state.calls.end(), "getJob"), 0);
}

// Plays a list of job states to the follow loop. An error state must delete the job, or the label
// could still come out after the failure was reported. A job that someone else is deleting is left
// alone.
TEST_F(Spooler, TheJobIsFollowedUntilItPrintsOrCant) {
  const DWORD queued = JOB_STATUS_SPOOLING, printing = JOB_STATUS_PRINTING;
  const struct {
    const char* name;
    std::vector<DWORD> states;
    std::string want;  // empty: printed
    bool deleted;
  } cases[] = {
      {"printed", {queued, printing, JOB_STATUS_PRINTED}, "", false},
      {"left the queue", {queued, printing}, "", false},
      {"deleted by someone", {queued, JOB_STATUS_DELETING}, "printer \"Zebra\": the label was deleted from the Windows print queue", false},
      {"error", {queued, JOB_STATUS_ERROR}, "printer \"Zebra\" reports an error", true},
      {"offline", {JOB_STATUS_OFFLINE}, "printer \"Zebra\" is offline", true},
      {"paper out", {printing, JOB_STATUS_PAPEROUT | JOB_STATUS_PRINTING}, "printer \"Zebra\" is out of labels", true},
      {"blocked", {JOB_STATUS_BLOCKED_DEVQ}, "printer \"Zebra\" reports an error (the driver refused the job)", true},
      // Still queued without an error at the end of the follow: printed, and logged.
      {"stuck", std::vector<DWORD>(100000, queued), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state = Fake{};
    state.jobStates = c.states;
    auto r = printSystem("Zebra", "^XA^XZ");
    if (c.want.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.want);
    }
    // 7 is the id from startDocPrinter; 0 means setJob was never called.
    EXPECT_EQ(state.deletedJob, c.deleted ? 7u : 0u);
    // The job is read after the document ended, and the handle closed last.
    const auto end = std::find(state.calls.begin(), state.calls.end(), "endDocPrinter");
    ASSERT_NE(end, state.calls.end());
    // There is an entry after endDocPrinter to read, because the handle is closed after it.
    EXPECT_EQ(*(end + 1), "getJob");
    EXPECT_EQ(state.calls.back(), "closePrinter");
  }
}

// The expected order goes by byte value: M is 0x4D, Z is 0x5A, the backslash is 0x5C and z is
// 0x7A. So "Zebra" comes before the network printer and "zebra" after it, and only the exact name
// is marked as default.
TEST_F(Spooler, ListSortedByteWiseWithTheDefaultMarked) {
  state.printers = {L"zebra", L"Microsoft Print to PDF", L"Zebra", L"\\\\server\\Brother"};
  state.defaultPrinter = L"Zebra";
  auto list = listPrinters();
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_EQ(*list, (std::vector<LocalPrinter>{{"Microsoft Print to PDF", false},
                                              {"Zebra", true},
                                              {"\\\\server\\Brother", false},
                                              {"zebra", false}}));
  // One call to learn the size and one to read the records.
  EXPECT_EQ(state.calls, (std::vector<std::string>{"enumPrinters", "enumPrinters"}));

  // Having no default printer is not an error; the list comes back with none marked.
  state.defaultPrinter.clear();
  list = listPrinters();
  ASSERT_TRUE(list);
  EXPECT_TRUE(std::none_of(list->begin(), list->end(), [](const LocalPrinter& p) { return p.IsDefault; }));

  state.printers.clear();
  list = listPrinters();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());

  // A failed listing must come back as an error, not as the empty list that a PC without printers
  // gives.
  state.enumFails = true;
  list = listPrinters();
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), systemMessage(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace navo
