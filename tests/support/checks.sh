# Checks for the tests written in shell: each one says ok or FAILED and the run goes on, so that
# one run shows every failure; checks_done ends the script with the verdict.
# shellcheck shell=bash

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

checks_done() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
