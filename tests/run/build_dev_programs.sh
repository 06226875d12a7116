#!/usr/bin/env bash
# Builds the dev preset's programs, file by file, as scripts/run does and as a contributor does:
# every program, the Firefox extension and the sandbox. The package is made from them too. Two
# compilers, beside the tests: the processors the tests leave idle while they wait go to them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset dev >/dev/null
cmake --build --preset dev --parallel 2 --target sarvelo sarvelo-cli sarvelo-firefox-host sarvelo-firefox-xpi \
  svo-sandbox-service svo-sandbox-origin
