// The test PKI that tests/update/make_test_pki.sh made at configure time:
// its files and the values pinned to it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "update/signerpin.h"

namespace navo::testPki {

inline const std::string ident = TEST_PIN_EKUS;
inline const std::string otherIdent = TEST_PIN_OTHER_IDENT;
inline const std::string under971 = TEST_PIN_UNDER971;
inline const std::string pca = TEST_PIN_PCA;
inline const std::string root = TEST_PIN_ROOT;
inline const std::string leaf = TEST_PIN_LEAF;

inline std::string file(const std::string& name) { return joinPath(NAVO_TEST_PKI_DIR, name); }

inline signerPin pin() { return {TEST_PIN_O, TEST_PIN_C, {ident}, {pca}, {root}}; }

// The named certificates (<name>.der), in order.
inline std::vector<Certificate> chain(const std::vector<std::string>& names) {
  std::vector<Certificate> out;
  for (const auto& n : names) {
    auto der = readFile(file(n + ".der"));
    EXPECT_TRUE(der) << n;
    if (!der) continue;
    auto c = Certificate::parse(*der);
    EXPECT_TRUE(c) << n << ": " << c.error().message();
    if (c) out.push_back(std::move(*c));
  }
  return out;
}


}  // namespace navo::testPki
