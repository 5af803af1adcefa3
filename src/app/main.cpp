// navo-print: the program file's entry point.
#include <cstdio>
#include <cstdlib>

#include "app/entry.h"
#include "base/dynlib.h"
#include "base/process.h"

int main(int argc, char** argv) {
  // Before anything can load a library.
  navo::limitLibrarySearch();
  const int code = navo::runEntry(navo::programArgs(argc, argv));
  // Tasks still running end with the process: skip the static destructors
  // they might still be using.
  std::fflush(nullptr);
  std::_Exit(code);
}
