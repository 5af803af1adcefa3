# cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<function> -P embed.cmake
# Writes a C++ file whose function navo::<NAME>() returns the bytes of IN.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name "${IN}" NAME)
file(WRITE "${OUT}.tmp"
"// Generated at build time from ${name}; edit that file instead.
#include <string_view>

namespace navo {
namespace {
const char kBytes[] = {
    ${bytes}};
}  // namespace

std::string_view ${NAME}() { return {kBytes, sizeof kBytes}; }

}  // namespace navo
")
file(RENAME "${OUT}.tmp" "${OUT}")
