#!/usr/bin/env bash
# The tests' network of their own (scripts/private-network): nothing sent in it reaches beyond this
# machine, and its silent address takes packets without ever answering.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
# shellcheck source=tests/support/checks.sh
. "$repo/tests/support/checks.sh"

silent=127.0.0.66
# Documentation ranges: outside, these would leave through the default route.
outside=(192.0.2.1 2001:db8::1)

# Asked of the kernel for this namespace: /sys/class/net shows the namespace /sys was mounted in.
only_loopback() {
  [ "$(ip -o link show | awk -F': ' '{ print $2 }')" = lo ]
}

# Asks the routing table; nothing is sent.
no_route_to() {
  ! ip route get "$1" >/dev/null 2>&1
}

# connect_error PROTOCOL ADDRESS PORT: what a connect says, or "timed out" after 2 s.
connect_error() {
  local output
  output=$(timeout 2 bash -c 'exec 3<>"/dev/$1/$2/$3"' _ "$@" 2>&1)
  case $? in
  0) echo connected ;;
  124) echo "timed out" ;;
  *) echo "$output" ;;
  esac
}

says() {
  local expected=$1
  shift
  local said
  said=$("$@" | tr -s '\n' ' ')
  echo "$* said: $said"
  [[ $said == *"$expected"* ]]
}

ping_error() {
  ping -n -c 1 -W 1 "$1" 2>&1
}

check "the loopback is the only interface" only_loopback
for address in "${outside[@]}"; do
  check "no route to $address" no_route_to "$address"
done
# Outside a network of its own, what follows would send packets: stop here.
[ "$failures" -eq 0 ] || checks_done

for address in "${outside[@]}"; do
  check "TCP to $address: network unreachable" says "Network is unreachable" connect_error tcp "$address" 80
  check "UDP to $address: network unreachable" says "Network is unreachable" connect_error udp "$address" 53
  check "ping $address: network unreachable" says "Network is unreachable" ping_error "$address"
done

check "a closed port on the loopback refuses at once" says "Connection refused" connect_error tcp 127.0.0.1 1
check "TCP to the silent $silent hangs unanswered" says "timed out" connect_error tcp "$silent" 22
check "the loopback answers pings" says " 0% packet loss" ping_error 127.0.0.1
check "the silent $silent never answers a ping" says "100% packet loss" ping_error "$silent"

checks_done
