#!/usr/bin/env bash
# The fresh Firefox home that the real-Firefox tests copy, made once per run (CTest fixture
# firefox_profile): Firefox ESR's first start in DIR/home, headless, as a new user's first start
# makes its profiles. The real-Firefox tests find it through SVO_FIREFOX_HOME_TEMPLATE.
#
#   make_firefox_profile.sh DIR
set -euo pipefail

dir=${1:?the folder to make the home in}
command -v firefox-esr >/dev/null || {
  echo "firefox-esr is missing: scripts/setup installs it" >&2
  exit 1
}
rm -rf "$dir"
mkdir -p "$dir/home"
export HOME=$dir/home MOZ_CRASHREPORTER_DISABLE=1 MOZ_HEADLESS=1
unset XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY

firefox-esr --headless --no-remote about:blank >"$dir/firefox.log" 2>&1 &
firefox=$!
trap 'kill -KILL "$firefox" 2>/dev/null || true' EXIT

# The files a profile in use has: Firefox writes them a little after its start.
profile=""
for ((i = 0; i < 1200; i++)); do
  profile=$(find "$HOME/.config/mozilla/firefox" -maxdepth 1 -name '*.default-esr' 2>/dev/null | head -n 1 || true)
  if [ -n "$profile" ] && [ -f "$profile/extensions.json" ] && [ -f "$profile/extension-preferences.json" ]; then
    break
  fi
  profile=""
  sleep 0.1
done
[ -n "$profile" ] || {
  echo "Firefox made no profile within 120 s; its output:" >&2
  cat "$dir/firefox.log" >&2
  exit 1
}
# As a user's closing ends it: its files are written and its lock goes.
kill -TERM "$firefox"
wait "$firefox" || true
trap - EXIT
# It names the profile's own path; Firefox writes it afresh for a copy.
rm -f "$profile/pkcs11.txt"
echo "a fresh Firefox home in $HOME"
