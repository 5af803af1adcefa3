// The test build's settings: the test PKI's pin, and the manifest on the
// port that this run's test host took, which the test names in
// NAVO_TEST_MANIFEST_URL (a fixed port would be shared by every suite
// running at once on the machine).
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

}  // namespace navo
