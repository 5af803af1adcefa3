// The -signer-info report with its parts passed in, for tests.
#pragma once

#include <string>

#include "update/authenticode.h"
#include "update/signerpin.h"

namespace navo {

// Appends the report for the file to `out` and returns the exit code of
// printSignerInfo.
int signerInfoReport(const std::string& path, signerVerifier* verifier, const signerPin& pin,
                     std::string& out);

}  // namespace navo
