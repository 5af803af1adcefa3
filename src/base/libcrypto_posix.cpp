// Opens libcrypto and binds every function the program calls.
#include "base/libcrypto_posix.h"

#include <memory>

namespace navo {
namespace {

Result<const LibCrypto*> load() {
  auto lib = DynamicLibrary::open({"libcrypto.so.3"});
  if (!lib) return fail(std::move(lib).error());
  auto c = std::make_unique<LibCrypto>(LibCrypto{std::move(*lib)});
#define NAVO_LIBCRYPTO_BIND(f) TRY(c->lib.bind(c->f, #f));
  NAVO_LIBCRYPTO_FUNCTIONS(NAVO_LIBCRYPTO_BIND)
#undef NAVO_LIBCRYPTO_BIND
  return c.release();
}

}  // namespace

const Result<const LibCrypto*>& libcrypto() {
  static const Result<const LibCrypto*> loaded = load();
  return loaded;
}

}  // namespace navo
