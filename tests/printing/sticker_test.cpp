// The sticker-printer choice: what is accepted, how it is saved, and the
// sentence each refusal gets.
#include "printing/sticker.h"

#include <gtest/gtest.h>

namespace navo {
namespace {

// Feeds validateStickerPrinter a table of requests and compares the reference it would save, or
// the sentence it refuses with. A request carries a kind, a printer name, a host and a port. The
// kind decides which of these count: a system request is looked up in the given printer list, a
// network request has its host and then its port checked. Both outcomes are compared as text,
// which pins down the saved form and the wording together.
const std::string kHost = "enter the printer's IP address (like 192.168.1.50) or its network name";
const std::string kPort = "the port must be between 1 and 65535 (label printers use 9100)";
// Also the answer to an empty name and to one that differs only in case.
const std::string kSystem = "pick a printer from this PC's list";
// The kind is matched exactly, so "System" gets this sentence as well as an empty kind.
const std::string kKind = "choose a printer on this PC or a network printer";

TEST(StickerPrinter, ChoicesAndRefusals) {
  const std::vector<LocalPrinter> printers = {{"Office Laser", false}, {"Zebra ZD421", true}};
  // The two sides of the limit on one part of a host name: 63 letters pass, 64 don't.
  const std::string long63(63, 'a'), long64(64, 'a');
  std::string long254;
  while (long254.size() < 254) long254 += "abcdefgh.";
  // Cuts 261 bytes down to 254. The text then ends in "ab" and its parts have at most 8 letters,
  // so the total length is the only reason left to refuse it.
  long254.resize(254);
  struct Case {
    stickerPrinterReq req;
    std::string saved;  // Describe() of the saved reference, or the refusal
    bool ok;
  };
  // Port 0 stands for 9100. In 2001:DB8:0:0:1:0:0:1 the first of two equally long runs of zeros is
  // shortened, and a single zero group is written out.
  const Case cases[] = {
      {{"system", "  Zebra ZD421\t", "", 0}, "Zebra ZD421", true},
      {{"system", "zebra zd421", "", 0}, kSystem, false},
      {{"system", "", "", 0}, kSystem, false},
      {{"System", "Zebra ZD421", "", 0}, kKind, false},
      {{"", "", "10.0.0.1", 0}, kKind, false},
      // Network hosts: addresses in one canonical form, names in lower case.
      {{"network", "", " [FE80::0001] ", 0}, "fe80::1:9100 (network)", true},
      {{"network", "", "192.168.001.050", 0}, "192.168.1.50:9100 (network)", true},
      {{"network", "", "Label-Printer.local.", 9101}, "label-printer.local:9101 (network)", true},
      {{"network", "", "2001:DB8:0:0:1:0:0:1", 1}, "2001:db8::1:0:0:1:1 (network)", true},
      {{"network", "", "2001:db8:0:1:1:1:1:1", 65535}, "2001:db8:0:1:1:1:1:1:65535 (network)", true},
      {{"network", "", "[::ffff:10.1.2.3]", 0}, "10.1.2.3:9100 (network)", true},
      {{"network", "", "::", 0}, ":::9100 (network)", true},
      {{"network", "", "[::1", 0}, "::1:9100 (network)", true},
      {{"network", "", long63 + ".b", 0}, long63 + ".b:9100 (network)", true},
      {{"network", "", "192.168.1.256", 0}, kHost, false},
      {{"network", "", "10.1", 0}, kHost, false},
      {{"network", "", "0010.1.1.1", 0}, kHost, false},
      {{"network", "", "1234", 0}, kHost, false},
      {{"network", "", "-printer", 0}, kHost, false},
      {{"network", "", "printer-", 0}, kHost, false},
      {{"network", "", "printer_1", 0}, kHost, false},
      {{"network", "", "a..b", 0}, kHost, false},
      {{"network", "", long64 + ".b", 0}, kHost, false},
      {{"network", "", long254, 0}, kHost, false},
      {{"network", "", "fe80::1%eth0", 0}, kHost, false},
      {{"network", "", "1::2::3", 0}, kHost, false},
      {{"network", "", "1:2:3:4:5:6:7:8:9", 0}, kHost, false},
      {{"network", "", "1:2:3:4:5:6:7::8", 0}, kHost, false},
      {{"network", "", "::ffff:1.2.3.04", 0}, kHost, false},
      {{"network", "", "[]", 0}, kHost, false},
      // The host is checked before the port.
      {{"network", "", "", 70000}, kHost, false},
      {{"network", "", "10.0.0.1", 65536}, kPort, false},
      {{"network", "", "10.0.0.1", -1}, kPort, false},
  };
  for (const Case& c : cases) {
    auto r = validateStickerPrinter(c.req, printers);
    const std::string what = c.req.Kind + " " + c.req.Name + " " + c.req.Host + " " + std::to_string(c.req.Port);
    // Has to stop the test: the next line compares a description with a sentence if the outcome is
    // the wrong way round.
    ASSERT_EQ(r.has_value(), c.ok) << what << ": " << (r ? r->Describe() : r.error().message());
    EXPECT_EQ(r ? r->Describe() : r.error().message(), c.saved) << what;
    // A saved network printer must hold a real port, never the 0 of the request, and no system
    // printer name.
    if (r && r->Kind == "network") {
      EXPECT_NE(r->Port, 0) << what;
      EXPECT_EQ(r->Name, "") << what;
    }
  }
}

}  // namespace
}  // namespace navo
