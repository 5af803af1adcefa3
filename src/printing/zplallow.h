// The label filter: the allow-list of ZPL commands that the Navo Sticker
// extension's templates use. A label is printed as it came or not at all.
#pragma once

#include <string>
#include <string_view>

namespace navo {

// Empty when the label may be printed; otherwise the sentence to show the
// user, and the label must not be printed. Safe from any thread.
std::string checkZPLAllowed(std::string_view label);

// The first three bytes upper-cased (all of them when shorter).
std::string commandName(std::string_view piece);

// "That label has a printer command Navo Sticker never sends (%s), so it
// wasn't printed." with commandName(piece).
std::string refusedZPL(std::string_view piece);

}  // namespace navo
