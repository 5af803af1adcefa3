// The test build's settings: the test PKI's pin, the manifest on the port
// that this run's test host took, which the test names in
// NAVO_TEST_MANIFEST_URL (a fixed port would be shared by every suite
// running at once on the machine), and the update task's waits shortened
// 600 times, so that the first check comes within a second of the start.
#include "base/process.h"
#include "update/build_settings.h"

namespace navo {

signerPin buildPin() {
  return {TEST_PIN_O, TEST_PIN_C, splitList(TEST_PIN_EKUS), splitList(TEST_PIN_PCA), splitList(TEST_PIN_ROOT)};
}

std::string buildManifestURL() {
  const std::string url = getEnv("NAVO_TEST_MANIFEST_URL");
  return url.empty() ? "https://localhost/navo-print/latest.json" : url;
}

updateClock buildUpdateClock() {
  updateClock c = realUpdateClock();
  c.wait = [](const Context& ctx, Duration d) { return ctx.wait(d / 600); };
  return c;
}

}  // namespace navo
