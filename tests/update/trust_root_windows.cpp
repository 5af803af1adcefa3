// The test root in the machine's Root store (the Wine prefix's), where
// WinHTTP and WinVerifyTrustEx look for trusted roots.
#include "base/win.h"

#include <wincrypt.h>

#include "base/files.h"
#include "tests/update/update_host.h"

namespace navo {

void trustTestRoot() {
  auto der = readFile(NAVO_TEST_PKI_DIR "/root.der");
  if (!der) return;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return;
  CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                   reinterpret_cast<const BYTE*>(der->data()),
                                   static_cast<DWORD>(der->size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                   nullptr);
  CertCloseStore(store, 0);
}

}  // namespace navo
