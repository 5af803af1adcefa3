#!/usr/bin/env bash
# The updater's 64 MiB download (fetch and write, then SHA-256 through the
# handle that holds the closed file) from the https test host on 127.0.0.1,
# against curl fetching the same file plus sha256sum on it, and against curl
# streaming it through tee to the file and to openssl's SHA-256 at once (the
# hash taken while fetching, in a process of its own); best of 5 runs each; and the updater's peak memory above idle. The
# updater's figure leaves out its process start and first TLS handshake (a
# warm-up fetch); curl's includes them.
#   bench/update_download.sh     (after: cmake --preset bench && cmake --build --preset bench)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench/bench/update_download_bench
[ -x "$bin" ] || { echo "build the bench preset first" >&2; exit 2; }

work=$(mktemp -d)
host=
trap '[ -n "$host" ] && kill $host 2>/dev/null; rm -rf "$work"' EXIT
bash tests/update/make_test_pki.sh "$work/pki"
mkdir -p "$work/root" "$work/dl"
head -c 67108864 /dev/urandom > "$work/root/update.exe"
head -c 1000 /dev/urandom > "$work/root/small.exe"
node tests/update/update_host.mjs "$work/pki/localhost.pem" "$work/pki/tls.key" "$work/root" 0 "$work/port" &
host=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
url=https://localhost:$port/update.exe
sha=$(sha256sum "$work/root/update.exe" | cut -c1-64)
small_sha=$(sha256sum "$work/root/small.exe" | cut -c1-64)
export SSL_CERT_FILE=$work/pki/root.pem

now() { date +%s%N; }
best_curl=
best_stream=
best_agent=
for _ in 1 2 3 4 5; do
  t0=$(now)
  curl -s --cacert "$SSL_CERT_FILE" -o "$work/curl.exe" "$url"
  t1=$(now)
  sha256sum "$work/curl.exe" >/dev/null
  t=$(( ($(now) - t0) / 1000 ))
  rm -f "$work/curl.exe"
  [ -z "$best_curl" ] || [ "$t" -lt "$best_curl" ] && { best_curl=$t; best_fetch=$(( (t1 - t0) / 1000 )); }
  t0=$(now)
  curl -s --cacert "$SSL_CERT_FILE" "$url" | tee "$work/stream.exe" | openssl dgst -sha256 >/dev/null
  t=$(( ($(now) - t0) / 1000 ))
  rm -f "$work/stream.exe"
  [ -z "$best_stream" ] || [ "$t" -lt "$best_stream" ] && best_stream=$t
  read -r ms idle peak < <("$bin" "https://localhost:$port/small.exe" "$small_sha" "$url" "$sha" "$work/dl")
  t=$(awk -v m="$ms" 'BEGIN { printf "%d", m * 1000 }')
  [ -z "$best_agent" ] || [ "$t" -lt "$best_agent" ] && { best_agent=$t; best_idle=$idle; best_peak=$peak; }
done
awk -v a="$best_agent" -v c="$best_curl" -v f="$best_fetch" -v s="$best_stream" -v i="$best_idle" -v p="$best_peak" 'BEGIN {
  printf "64 MiB update: updater %.1f ms, curl + sha256sum %.1f ms (curl %.1f ms), ratio %.2f\n", a / 1000, c / 1000, f / 1000, a / c
  printf "streaming baseline: curl | tee | openssl dgst -sha256 %.1f ms, ratio %.2f\n", s / 1000, a / s
  printf "updater memory: idle %d KiB, peak during the download %d KiB (+%d KiB)\n", i, p, p - i
}'
