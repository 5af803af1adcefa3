// Whether a handle value means something in this process: the helper
// program tries the values of its parent's handles, which it must not have
// inherited.
#pragma once

#include <cstdint>
#include <optional>

namespace navo {

// A socket (getsockopt answers for it).
bool socketUsable(std::intptr_t s);

// A handle left inheritable on purpose, as a careless library might leave
// one, that can be told apart from anything a new process opens by itself
// (Windows: a signalled event; POSIX: a pipe without close-on-exec).
std::optional<std::intptr_t> openInheritableHandle();
bool inheritableHandleUsable(std::intptr_t h);

}  // namespace navo
