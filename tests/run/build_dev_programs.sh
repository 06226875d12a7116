#!/usr/bin/env bash
# Builds the dev preset's programs, file by file, as scripts/run does and as a contributor does:
# every program, the Firefox extension and the sandbox. The package is made from them too. Two
# compilers at the lowest priority: they take only what the tests beside them leave of the
# processors, so the build slows no test down.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset dev >/dev/null
nice -n 19 cmake --build --preset dev --parallel 2 --target sarvelo sarvelo-cli sarvelo-firefox-host \
  sarvelo-firefox-xpi svo-sandbox-service svo-sandbox-origin
