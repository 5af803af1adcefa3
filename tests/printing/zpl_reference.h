// A second, independent reading of the sticker allow-list on RE2: the oracle
// that the differential test and the fuzzer hold the filter against (Linux).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

namespace navo::testing {

struct ZplCommand {
  std::string name;
  const char* pattern;  // null: any argument text
  std::shared_ptr<const RE2> re2;  // compiled with Latin-1, byte for byte like ours
};

// The fifteen commands, in table order.
const std::vector<ZplCommand>& zplCommands();

// What checkZPLAllowed should answer, computed with RE2.
std::string referenceCheck(std::string_view label);

}  // namespace navo::testing
