// The test root for libcurl on Linux: SSL_CERT_FILE, read by the transport.
#include <cstdlib>

#include "tests/update/update_host.h"

namespace navo {

void trustTestRoot() { ::setenv("SSL_CERT_FILE", NAVO_TEST_PKI_DIR "/root.pem", 1); }

}  // namespace navo
