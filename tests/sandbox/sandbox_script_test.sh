#!/usr/bin/env bash
# scripts/sandbox itself: a sandbox in a folder closed to others logs puser in with its own account
# key, side by side with another, and silences its unreachable server with a firewall table of its
# own; a start that fails part-way leaves nothing running; the stall switch holds requests without
# an answer and lets them go.
#
# Needs root (the SSH servers) and SANDBOX_BIN. Ports: SANDBOX_TEST_PORTS, twelve free ports from the
# first (default 2522).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
script=$repo/scripts/sandbox
: "${SANDBOX_BIN:?the service binary, with the origin server beside it}"
origin_bin=$(dirname "$SANDBOX_BIN")/svo-sandbox-origin
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the sandbox's SSH servers need root"
  exit 77
fi
base=${SANDBOX_TEST_PORTS:-2522}

# mktemp -d makes it 0700, so every sandbox below lies under a folder closed to puser.
work=$(mktemp -d /tmp/svo-sandbox-test.XXXXXX)
started=()
squatter=""
cleanup() {
  local dir
  [ -z "$squatter" ] || kill "$squatter" 2>/dev/null || true
  for dir in "${started[@]}"; do
    "$script" stop "$dir" || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/support/checks.sh
. "$repo/tests/support/checks.sh"

# start DIR SSH_PORT ALT_SSH_PORT PROXY_PORT OPENVPN_PORT
start() {
  started+=("$1")
  SANDBOX_SSH_PORT=$2 SANDBOX_ALT_SSH_PORT=$3 SANDBOX_PROXY_PORT=$4 SANDBOX_OPENVPN_PORT=$5 "$script" start "$1"
}

# login KEY_DIR ADDRESS PORT: puser logs in with the account key of the sandbox in KEY_DIR.
login() {
  ssh -F /dev/null -i "$1/account" -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ConnectTimeout=5 -p "$3" "puser@$2" true </dev/null
}

refused() {
  ! login "$@" 2>/dev/null
}

# Every program of a sandbox has its folder on its command line.
nothing_runs_in() {
  ! pgrep -f -- "$1/" >/dev/null
}

# nothing_listens_on PORT...: nothing but the squatter.
nothing_listens_on() {
  local port lines
  for port in "$@"; do
    lines=$(ss -Hltnp "sport = :$port" | grep -v "pid=${squatter:-none}," || true)
    if [ -n "$lines" ]; then
      echo "listening on $port: $lines" >&2
      return 1
    fi
  done
}

# The sandbox's own firewall table, named as scripts/sandbox names it.
firewall_table_of() {
  local id
  id=$(printf '%s' "$1" | sha256sum)
  echo "svo_sandbox_${id:0:16}"
}

silences_its_unreachable_server() {
  local table silent
  table=$(nft list table inet "$(firewall_table_of "$1")" 2>/dev/null) || return 1
  # shellcheck disable=SC1091
  silent=$(. "$1/sandbox.env" && echo "$SANDBOX_SILENT_SERVER")
  [[ $table == *"ip daddr $silent drop"* ]]
}

has_no_firewall_table() {
  ! nft list table inet "$(firewall_table_of "$1")" >/dev/null 2>&1
}

authorized_keys_of() {
  sed -n 's/^AuthorizedKeysFile //p' "$1/sshd/127.0.0.2.conf"
}

# The account's key readable by puser alone, and sshd as strict about it as it is by default.
key_kept_from_others() {
  local keys
  keys=$(authorized_keys_of "$1")
  [ "$(stat -c '%U %a' "$keys")" = "puser 600" ] && ! runuser -u nobody -- test -r "$keys" &&
    grep -qx 'StrictModes yes' "$1/sshd/127.0.0.2.conf"
}

# --- a sandbox in a closed folder, and another beside it -------------------------------------------

a=$work/a
b=$work/b
mkdir -m 0700 "$a" "$b"
a_ports=("$base" $((base + 1)) $((base + 2)) $((base + 3)))
b_ports=($((base + 4)) $((base + 5)) $((base + 6)) $((base + 7)))
start "$a" "${a_ports[@]}"
start "$b" "${b_ports[@]}"

check "the account key is kept from others than puser" key_kept_from_others "$a"
check "a firewall table of its own drops what is sent to the unreachable server" \
  silences_its_unreachable_server "$a"
# key dir, server, port, how it must go
login_cases=(
  "$a 127.0.0.2 ${a_ports[0]} login"
  "$a 127.0.0.3 ${a_ports[1]} login"
  "$b 127.0.0.2 ${b_ports[0]} login"
  "$b 127.0.0.3 ${b_ports[1]} login"
  "$b 127.0.0.2 ${a_ports[0]} refused"
  "$a 127.0.0.2 ${b_ports[0]} refused"
)
for case in "${login_cases[@]}"; do
  read -r key ip port outcome <<<"$case"
  check "$(basename "$key")'s account key at $ip:$port: $outcome" "$outcome" "$key" "$ip" "$port"
done
"$script" stop "$b"
check "stopping one sandbox leaves the other's key" login "$a" 127.0.0.2 "${a_ports[0]}"
check "and its firewall table" silences_its_unreachable_server "$a"
check "and takes its own table away" has_no_firewall_table "$b"

# --- the stall switch ------------------------------------------------------------------------------

# shellcheck disable=SC1091
. "$a/sandbox.env"
login_url="${SANDBOX_SERVICE_URL}/pwd_check.php?u=$SANDBOX_USER&p=$SANDBOX_PASSWORD"

# ask SECONDS BODY_FILE: logs in; prints "HTTP-CODE CURL-EXIT SECONDS-TO-TLS-DONE".
ask() {
  local rc=0 status
  rm -f "$2"
  status=$(curl -sS --cacert "$SANDBOX_CA" --max-time "$1" -o "$2" -w '%{http_code} %{time_appconnect}' \
    "$login_url" 2>/dev/null) || rc=$?
  echo "${status% *} $rc ${status#* }"
}

held() {
  curl -fsS --cacert "$SANDBOX_CA" --max-time 2 "${SANDBOX_ADMIN_URL}stats" | sed -n 's/.*"held":\([0-9]*\).*/\1/p'
}

# wait_held N: until the service holds N requests, at most 5 s.
wait_held() {
  local i
  for ((i = 0; i < 50; i++)); do
    [ "$(held)" = "$1" ] && return 0
    sleep 0.1
  done
  echo "held: $(held), not $1" >&2
  return 1
}

answers() {
  local code rc
  read -r code rc _ < <(ask 5 "$work/body")
  [ "$code $rc" = "200 0" ] && grep -q "<PasswordValidity>valid</PasswordValidity>" "$work/body"
}

# The connection and TLS handshake are accepted, the time runs out, not a byte comes back.
times_out_unanswered() {
  local code rc tls
  read -r code rc tls < <(ask 2 "$work/body")
  echo "curl: HTTP $code, exit $rc, TLS done after $tls s"
  [ "$code $rc" = "000 28" ] && awk -v tls="$tls" 'BEGIN { exit !(tls > 0) }' && [ ! -s "$work/body" ]
}

state_is() {
  [ "$(cat "$SANDBOX_STALL_FILE")" = "$1" ]
}

check "stall off at start" state_is off
check "the service answers" answers
"$script" stall "$a" on
check "stall on is in the state file" state_is on
check "stalled: the request times out unanswered" times_out_unanswered
check "a request whose client left is let go" wait_held 0

ask 20 "$work/released.body" >"$work/released" &
released=$!
check "a request is held" wait_held 1
"$script" stall "$a" off
check "stall off is in the state file" state_is off
wait "$released"
check "stall off answers the held request" grep -q "<PasswordValidity>valid</PasswordValidity>" "$work/released.body"
check "and the next ones" answers

"$script" stall "$a" on
curl -fsS --cacert "$SANDBOX_CA" --max-time 2 -o /dev/null "${SANDBOX_ADMIN_URL}reset"
check "reset turns the stall off" state_is off
check "so the service answers" answers

"$script" stall "$a" on
{
  ask 30 "$work/cut.body"
  date +%s%N
} >"$work/cut" &
cut_off=$!
check "a request is held before the stop" wait_held 1
stop_began=$(date +%s%N)
"$script" stop "$a" 2>"$work/stop.err"
wait "$cut_off"
cut_ms=$((($(tail -n 1 "$work/cut") - stop_began) / 1000000))
echo "the held request: $(head -n 1 "$work/cut"), closed $cut_ms ms after the stop began"
# A service that waited for its held request would be killed after 5 s.
check "stop ends a stalled service promptly" test "$cut_ms" -lt 3000
check "and without KILL" test ! -s "$work/stop.err"
check "the held request is closed unanswered" grep -Eq '^000 (52|56) ' "$work/cut"
check "nothing of the stopped sandbox runs" nothing_runs_in "$a"
check "its firewall table is gone" has_no_firewall_table "$a"

# --- a start that fails part-way -------------------------------------------------------------------

c_ports=($((base + 8)) $((base + 9)) $((base + 10)) $((base + 11)))
# what is taken, where the squatter listens
failure_cases=(
  "proxy-port 127.0.0.1 ${c_ports[2]}"
  "alt-ssh-port-of-127.0.0.3 127.0.0.3 ${c_ports[1]}"
)
for case in "${failure_cases[@]}"; do
  read -r taken host port <<<"$case"
  c=$work/c-$taken
  mkdir -m 0700 "$c"
  "$origin_bin" --host "$host" --port "$port" >/dev/null 2>&1 &
  squatter=$!
  for ((i = 0; i < 50; i++)); do
    ss -Hltn "sport = :$port" | grep -q . && break
    sleep 0.1
  done
  if start "$c" "${c_ports[@]}" >"$work/start.log" 2>&1; then
    check "$taken taken: the start fails" false
  else
    check "$taken taken: the start fails and says so" grep -q "start failed" "$work/start.log"
  fi
  service_port=$(cat "$c/service.port" 2>/dev/null || echo 0)
  check "$taken taken: nothing of the sandbox runs" nothing_runs_in "$c"
  check "$taken taken: nothing listens" nothing_listens_on "$service_port" "${c_ports[@]}"
  check "$taken taken: no firewall table is left" has_no_firewall_table "$c"
  if [ -f "$c/sshd/127.0.0.2.conf" ]; then
    check "$taken taken: the key copy is gone" test ! -e "$(authorized_keys_of "$c")"
  fi
  kill "$squatter"
  wait "$squatter" || true
  squatter=""
done

checks_done
