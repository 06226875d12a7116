#!/usr/bin/env bash
# Run by CTest before any test: the tests run only in a network of their own, where nothing they
# start can reach beyond this machine.
# Asked of the kernel for this namespace: /sys/class/net shows the namespace /sys was mounted in.
interfaces=$(ip -o link show | awk -F': ' '{ print $2 }')
if [ "$interfaces" != lo ]; then
  echo "The tests run only in a network of their own (scripts/test runs them so, or" \
    "scripts/private-network ctest ...); this network has: $(echo $interfaces)" >&2
  exit 1
fi
