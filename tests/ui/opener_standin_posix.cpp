// A stand-in for xdg-open: appends what it was asked to open, and the
// signals it started with blocked, to the file that NAVO_TEST_OPENED names.
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("NAVO_TEST_OPENED");
  if (!out) return 1;
  std::string blocked;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) blocked = line;
  std::ofstream(out, std::ios::app) << (argc > 1 ? argv[1] : "") << " " << blocked << "\n";
  return 0;
}
