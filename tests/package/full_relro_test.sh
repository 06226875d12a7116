#!/usr/bin/env bash
# full_relro_test.sh PROGRAM...: each program links with full RELRO (read-only tables, symbols bound at start).
set -euo pipefail
failed=0
for program in "$@"; do
  if ! readelf -lW "$program" | grep -q GNU_RELRO; then
    echo "$program: no RELRO segment"
    failed=1
  fi
  if ! readelf -dW "$program" | grep -Eq '\((FLAGS|FLAGS_1)\).*\b(BIND_NOW|NOW)\b'; then
    echo "$program: symbols are bound lazily (no BIND_NOW)"
    failed=1
  fi
done
exit "$failed"
