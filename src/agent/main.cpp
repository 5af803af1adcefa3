// navo-print: the program file's entry point.
#include "agent/entry.h"
#include "base/process.h"

int main(int argc, char** argv) { return navo::runEntry(navo::programArgs(argc, argv)); }
