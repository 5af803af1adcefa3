// The -signer-info report: how a maker finds the values to pin, and how
// anyone sees whether this build would start a given program file.
#include <cstdio>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "update/authenticode.h"
#include "update/signer_info.h"

namespace navo {

// Judges one program file by the steps an update takes: hold it open, get its signer's chain, test
// the chain against the pin. It returns 0 for accepted, 2 for refused by the pin and 1 when no
// chain could be had to judge. The chain is described before the verdict, so a refused file still
// shows the values to pin.
int signerInfoReport(const std::string& path, signerVerifier* verifier, const signerPin& pin,
                     std::string& out) {
  std::error_code ec;
  const auto st = std::filesystem::status(toPath(path), ec);
  if (ec || !std::filesystem::exists(st)) {
    out += format("No file at %q (%s)\n", path, ec ? ec.message() : "it does not exist");
    return 1;
  }
  if (std::filesystem::is_directory(st)) {
    out += format("No file at %q (it is a folder)\n", path);
    return 1;
  }
  if (!verifier) {
    out += "verifying signatures isn't supported on this OS\n";
    return 1;
  }
  auto held = HeldFile::open(path);
  if (!held) {
    out += held.error().message() + "\n";
    return 1;
  }
  auto chain = verifier->SignerChain(*held);
  if (!chain) {
    out += chain.error().message() + "\n";
    return 1;
  }
  out += describeChain(*chain);
  if (auto ok = checkSigner(*chain, pin); !ok) {
    out += "This build's pin REFUSES it: " + ok.error().message() + "\n";
    return 2;
  }
  out += "This build's pin accepts it.\n";
  return 0;
}

int printSignerInfo(const std::string& path) {
  std::string out;
  // The object that platformVerifier() returns lives until this statement ends, so the raw pointer
  // holds for the whole call.
  const int code = signerInfoReport(path, platformVerifier().get(), buildPin(), out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return code;
}

}  // namespace navo
