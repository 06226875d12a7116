#!/usr/bin/env bash
# scripts/run as the README has a newcomer run it, on a desktop of the test's own:
#
#   run_script_test.sh window    with a display (an Xvfb of its own): the window opens signed in to
#                                the sandbox, Connect is pressed, a page crosses 127.0.0.1:8318 and
#                                the tunnel, and closing the window (its question answered) ends the
#                                client and the sandbox, the user's proxy settings back
#   run_script_test.sh console   without a display: the client connects, a page crosses, and Ctrl-C
#                                ends the client and the sandbox cleanly, the settings back
#
# Prints how long scripts/run took to the window, or to the connection. Needs root (the sandbox's SSH
# servers), the local proxy's port 8318 and the dev preset's programs (the dev_programs test's).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
mode=${1:?window or console}
case $mode in
window)
  if [ -z "${SVO_RUN_TEST_DISPLAY:-}" ]; then
    # Again, on an X server of its own.
    exec env SVO_RUN_TEST_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" "$@"
  fi
  ;;
console) unset DISPLAY ;;
*)
  echo "usage: run_script_test.sh window|console" >&2
  exit 2
  ;;
esac
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the sandbox's SSH servers need root"
  exit 77
fi

# shellcheck source=tests/support/checks.sh
. "$repo/tests/support/checks.sh"

work=$(mktemp -d /tmp/svo-run-test.XXXXXX)
run_pid=""
cleanup() {
  # Only the script itself: a subshell that ends (a failed check's) leaves the run alone.
  [ "$BASHPID" = "$$" ] || return 0
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM -- "-$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  "$repo/scripts/sandbox" stop "$work/run/sandbox" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The user's desktop: a home of its own, whose proxy settings are a file (GSettings' keyfile
# backend) holding a proxy of the user's own, which must come back; no session bus of anyone's.
mkdir -p "$work/home" && mkdir -m 0700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_RUNTIME_DIR=$work/runtime GSETTINGS_BACKEND=keyfile
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY QT_QPA_PLATFORM
export SVO_RUN_DIR=$work/run
# The sandbox on ports of its own, beside the tests' sandboxes and one started by hand.
export SANDBOX_SSH_PORT=2822 SANDBOX_ALT_SSH_PORT=2823 SANDBOX_PROXY_PORT=8688 SANDBOX_OPENVPN_PORT=1794

gsettings set org.gnome.system.proxy mode manual
gsettings set org.gnome.system.proxy.http host 127.0.0.9
gsettings set org.gnome.system.proxy.http port 3128
system_proxy() {
  echo "$(gsettings get org.gnome.system.proxy mode) $(gsettings get org.gnome.system.proxy.http host):$(gsettings get org.gnome.system.proxy.http port)"
}
users_proxy=$(system_proxy)

# A returning user's last server, which Connect takes: on a first start Connect takes the server
# with the lowest ping, a random one of the sandbox's four (the silent one among them) until the
# window's first ping pass is done, which nothing outside the window shows.
for setting in "last_proxy_dest_ip 127.0.0.2" "last_remote_ip 127.0.0.1" "last_proxy_port $SANDBOX_PROXY_PORT" \
  "ssh_port $SANDBOX_SSH_PORT" "last_proxy_country DE"; do
  # shellcheck disable=SC2086
  "$repo/build/dev/bin/sarvelo-cli" --data-dir "$SVO_RUN_DIR/data" config set $setting >/dev/null
done

# until_true SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds or SECONDS have passed.
until_true() {
  local limit=$1 start=$SECONDS
  shift
  until "$@"; do
    [ $((SECONDS - start)) -lt "$limit" ] || return 1
    running || return 1
    sleep 0.2
  done
}
running() { kill -0 "$run_pid" 2>/dev/null; }
said() { grep -q -- "$1" "$work/out"; }
# A step the rest needs failed: what scripts/run said, and the verdict.
give_up() {
  echo "--- scripts/run said:" >&2
  tail -n 40 "$work/out" >&2
  check "$1" false
  checks_done
}

# Its own process group, as a terminal's job: Ctrl-C reaches the script and the client together.
started=$(date +%s%N)
setsid "$repo/scripts/run" >"$work/out" 2>&1 </dev/null &
run_pid=$!
seconds_since_start() {
  local tenths=$((($(date +%s%N) - started) / 100000000))
  echo "$((tenths / 10)).$((tenths % 10))"
}

# A first run builds: generous. The sandbox's settings are whole once it says where it is.
until_true 1800 said "sandbox: service at" || give_up "scripts/run started the sandbox"
# shellcheck disable=SC1091
. "$work/run/sandbox/sandbox.env"

# The page as the sandbox's web server saw it: through the server's own proxy, so through the tunnel.
page_crosses_the_tunnel() {
  curl -sS --max-time 60 -x 127.0.0.1:8318 "$SANDBOX_ORIGIN" 2>&1 | grep -q "sandbox-tinyproxy"
}
connected_proxy="'manual' '127.0.0.1':8318"

if [ "$mode" = window ]; then
  window=""
  find_window() { window=$(xdotool search --name '^Sarvelo Vezedevu' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
  until_true 600 find_window || give_up "the window appeared"
  echo "the window appeared $(seconds_since_start) s after scripts/run started"
  # Signed in: the account's server list was fetched, and the window shows it.
  list_fetched() {
    curl -sS --max-time 10 --cacert "$SANDBOX_CA" "${SANDBOX_ADMIN_URL}stats" | grep -Eq '"list": *[1-9]'
  }
  until_true 120 list_fetched || give_up "the window signed in to the sandbox's account"
  echo "ok: the window signed in to the sandbox's account"
  title() { xdotool getwindowname "$window"; }
  # The Connect button, as the user presses it. It is enabled once the window has the list, a
  # moment after the service sent it: a press has taken when the client starts its local proxy.
  eval "$(xdotool getwindowgeometry --shell "$window")"
  privoxy_started() { pgrep -s "$run_pid" -x privoxy >/dev/null; }
  press_connect() {
    xdotool mousemove --sync $((X + 662)) $((Y + 46)) click 1
    until_true 10 privoxy_started
  }
  until_true 60 press_connect || give_up "Connect was pressed"
  connected() { title | grep -q 'Connected to:'; }
  until_true 120 connected || give_up "Connect connects ($(title))"
  echo "ok: Connect connects ($(title))"
else
  until_true 600 said "Connected to:" || give_up "the client connects"
  echo "connected $(seconds_since_start) s after scripts/run started"
fi

check "a page crosses 127.0.0.1:8318 and the tunnel" until_true 60 page_crosses_the_tunnel
check "the user's proxy settings point at the local proxy ($(system_proxy))" test "$(system_proxy)" = "$connected_proxy"

if [ "$mode" = window ]; then
  python3 "$repo/tests/support/close_window.py" "$window"
  question=""
  find_question() { question=$(xdotool search --name '^Exit confirmation$' 2>/dev/null | head -n 1) && [ -n "$question" ]; }
  check "closing the window asks first" until_true 60 find_question
  xdotool windowfocus --sync "$question" key Return
else
  kill -INT -- "-$run_pid"
fi
status=0
ended() { ! running; }
until_true 120 ended || true
if running; then
  check "scripts/run ended" false
fi
wait "$run_pid" || status=$?
run_pid=""
check "scripts/run ended cleanly (status $status)" test "$status" -eq 0
check "it stopped the sandbox" said "stopping the sandbox"
nothing_of_the_run_runs() { ! pgrep -f -- "$work/" >/dev/null; }
check "nothing of the client or the sandbox runs" nothing_of_the_run_runs
check "nothing listens on 127.0.0.1:8318" bash -c '! ss -Hltn "sport = :8318" | grep -q .'
check "the user's proxy settings are back ($(system_proxy))" test "$(system_proxy)" = "$users_proxy"

checks_done
