#!/bin/sh
# Runs a command where every name lookup meets a name server that takes the
# question and never answers (a shop router that is down): a private mount
# and network namespace whose resolv.conf names 127.0.0.1, where a UDP
# socket is bound and never read. Needs the right to make namespaces (root);
# without it the test is skipped (exit 77).
#   dead_dns.sh <command> [args...]
set -eu
if [ "${NAVO_DEAD_DNS:-}" != 1 ]; then
  if ! unshare -m -n true 2>/dev/null; then
    echo "dead_dns.sh: no right to make namespaces (run as root); skipped" >&2
    exit 77
  fi
  NAVO_DEAD_DNS=1 exec unshare -m -n "$0" "$@"
fi
mount --make-rprivate /
dir=$(mktemp -d)
trap 'umount /etc/resolv.conf 2>/dev/null || true; rm -rf "$dir"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' > "$dir/resolv.conf"
mount --bind "$dir/resolv.conf" /etc/resolv.conf
ip link set lo up
# The socket is bound before the command starts and stays open in it
# ($^F keeps it across exec).
export NAVO_DEAD_DNS
perl -MIO::Socket::INET -e '
  $^F = 1000;
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1:53", Proto => "udp")
    or die "dead_dns.sh: binding 127.0.0.1:53: $!\n";
  system(@ARGV);
  exit($? == -1 ? 127 : ($? & 127 ? 128 + ($? & 127) : $? >> 8));
' -- "$@"
