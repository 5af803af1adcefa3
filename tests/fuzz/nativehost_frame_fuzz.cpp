// Fuzzes the frame reader and writer together: any byte stream, read in
// pieces of any size, yields bodies within the limit, each answered by a
// frame that reads back as the reply's JSON.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "nativehost/frame.h"
#include "tests/nativehost/memory_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the read size, so frames arrive split anywhere.
  const std::size_t chunk = data[0] % 16 + 1;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  navo::MemoryInput in(input, chunk);
  navo::MemoryOutput out;
  std::size_t frames = 0;
  for (;;) {
    auto body = navo::readFrame(in);
    if (!body) {
      const bool over = navo::startsWith(body.error().message(), "request of ");
      if (!body.error().is(navo::errEndOfInput) && !over) {
        std::fprintf(stderr, "unexpected error: %s\n", body.error().message().c_str());
        std::abort();
      }
      break;
    }
    if (body->size() > navo::kMaxRequestBytes) std::abort();
    // Echo the body back inside a reply: any bytes must survive encoding.
    if (!navo::writeFrame(out, navo::Reply{{"ok", true}, {"body", *body}, {"n", double(frames)}})) std::abort();
    ++frames;
  }
  if (in.consumed() > input.size()) std::abort();

  std::size_t leftover = 1;
  const auto replies = navo::splitFrames(out.data, &leftover);
  if (leftover != 0 || replies.size() != frames) std::abort();
  for (std::size_t i = 0; i < replies.size(); ++i) {
    auto v = navo::parseJSON(replies[i]);
    if (!v || !v->is_object() || (*v)["n"] != i || !(*v)["body"].is_string()) {
      std::fprintf(stderr, "reply %zu doesn't read back: %s\n", i, navo::quote(replies[i]).c_str());
      std::abort();
    }
  }
  return 0;
}
