// authenticodeVerifier: WinVerifyTrustEx with the generic Authenticode
// policy, no user interface and revocation checked for the whole chain;
// then the signer's chain as Windows built it; and the file's version
// resource.
#include "base/win.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "base/dynlib.h"
#include "base/format.h"
#include "base/program_version.h"
#include "base/text.h"
#include "update/authenticode.h"

namespace navo {
namespace {

constexpr int kMaxChain = 16;

struct WinTrust {
  DynamicLibrary lib;
  decltype(&::WinVerifyTrustEx) verify = nullptr;
  decltype(&::WTHelperProvDataFromStateData) provData = nullptr;
  decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;
  decltype(&::WTHelperGetProvCertFromChain) cert = nullptr;
};

// Loaded on first use (only the updater and -signer-info need it) and kept.
Result<const WinTrust*> loadWinTrust() {
  static const Result<const WinTrust*> loaded = []() -> Result<const WinTrust*> {
    auto lib = DynamicLibrary::open({"wintrust.dll"});
    if (!lib) return fail(std::move(lib).error());
    auto* w = new WinTrust{std::move(*lib)};
    TRY(w->lib.bind(w->verify, "WinVerifyTrustEx"));
    TRY(w->lib.bind(w->provData, "WTHelperProvDataFromStateData"));
    TRY(w->lib.bind(w->signer, "WTHelperGetProvSignerFromChain"));
    TRY(w->lib.bind(w->cert, "WTHelperGetProvCertFromChain"));
    return w;
  }();
  return loaded;
}

class authenticodeVerifier final : public signerVerifier {
 public:
  Result<std::vector<Certificate>> SignerChain(const HeldFile& held) override {
    const WinTrust* wt = TRY(loadWinTrust());
    const std::wstring wpath = widen(held.path());
    // The check reads through the held handle; the path only names the file
    // in the system's messages.
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = wpath.c_str();
    file.hFile = reinterpret_cast<HANDLE>(held.native());
    LARGE_INTEGER zero{};
    SetFilePointerEx(file.hFile, zero, nullptr, FILE_BEGIN);
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

    const LONG rc = wt->verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The state Windows keeps for the check is released on every way out.
    struct CloseState {
      const WinTrust* wt;
      GUID* action;
      WINTRUST_DATA* data;
      ~CloseState() {
        data->dwStateAction = WTD_STATEACTION_CLOSE;
        wt->verify(static_cast<HWND>(INVALID_HANDLE_VALUE), action, data);
      }
    } close{wt, &action, &data};

    if (rc != 0) {
      const auto code = static_cast<std::uint32_t>(rc);
      return failf("Authenticode signature not valid: %s (0x%s)", trustResultText(code), hex32(code));
    }
    if (!data.hWVTStateData) return fail("Windows returned no signature state");
    CRYPT_PROVIDER_DATA* prov = wt->provData(data.hWVTStateData);
    if (!prov) return fail("no provider data for the signature");
    CRYPT_PROVIDER_SGNR* signer = wt->signer(prov, 0, FALSE, 0);
    if (!signer) return fail("no signer in the signature");
    const DWORD n = signer->csCertChain;
    if (n < 1 || n > kMaxChain) return failf("signature has %d chain certificates", n);

    std::vector<Certificate> chain;
    for (DWORD i = 0; i < n; ++i) {
      CRYPT_PROVIDER_CERT* pc = wt->cert(signer, i);
      if (!pc) return failf("chain certificate %d missing", i);
      if (!pc->pCert || !pc->pCert->pbCertEncoded || pc->pCert->cbCertEncoded == 0)
        return failf("chain certificate %d is empty", i);
      const std::string der(reinterpret_cast<const char*>(pc->pCert->pbCertEncoded),
                            pc->pCert->cbCertEncoded);
      auto cert = Certificate::parse(der);
      if (!cert) return failf("reading chain certificate %d: %v", i, cert.error());
      chain.push_back(std::move(*cert));
    }
    return chain;
  }

  // The version resource is read by path: while the file is held, the path
  // can name no other file (nobody may rename, replace or write it).
  Result<std::string> ProgramVersion(const HeldFile& held) override { return programFileVersion(held.path()); }
};

}  // namespace

std::shared_ptr<signerVerifier> platformVerifier() {
  return std::make_shared<authenticodeVerifier>();
}

}  // namespace navo
