# Shell helpers of the benchmarks under bench/: the build, children and their clean-up, pauses,
# arithmetic and the sandbox. Sourced; the benchmark sets bench_name ("bench/NAME") and repo first.
# shellcheck shell=bash disable=SC2034,SC2154  # the variables cross between this and the benchmark

die() {
  echo "$bench_name: $*" >&2
  exit 1
}

# --- build -----------------------------------------------------------------------------------------

# bench_build TARGET...: sets build and bin; builds the targets with the release preset unless
# SVO_BUILD_DIR names an existing build.
bench_build() {
  local out build_type
  if [ -n "${SVO_BUILD_DIR:-}" ]; then
    build=$(cd "$SVO_BUILD_DIR" && pwd -P)
  else
    build=$repo/build/release
    echo "building (release preset)..."
    if ! out=$(cd "$repo" && { [ -f "$build/build.ninja" ] || cmake --preset release 2>&1; } &&
      cmake --build --preset release --target "$@" 2>&1); then
      printf '%s\n' "$out" | tail -n 40 >&2
      die "the build failed (SVO_BUILD_DIR=DIR runs with an existing build instead)"
    fi
  fi
  bin=$build/bin
  build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
  case $build_type in
  Release | RelWithDebInfo | MinSizeRel) ;;
  *) echo "$bench_name: warning: $build is a ${build_type:-unknown} build, not an optimised one" >&2 ;;
  esac
  build_label="$build (${build_type:-?})"
}

# --- processes and clean-up ------------------------------------------------------------------------

sandbox_started=false
# Children not yet reaped: their pids cannot have been reused, so killing them hits nothing else.
started=()
track() {
  started+=("$1")
  echo "$1 $2" >>"$work/pids"
}

forget() {
  local pid=$1 kept=() other
  for other in "${started[@]}"; do
    [ "$other" = "$pid" ] || kept+=("$other")
  done
  started=("${kept[@]}")
}

# True while pid runs; a zombie does not count.
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# Ends a child of ours and reaps it; $? of the child is not of interest.
stop_child() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    running "$pid" || break
    pause 0.1
  done
  if running "$pid"; then
    echo "$bench_name: pid $pid ignored TERM, killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
  forget "$pid"
}

cleanup() {
  local status=$? pid
  # A background subshell that fails runs this trap too; only the script itself cleans up.
  [ "$BASHPID" = "$$" ] || exit "$status"
  trap - EXIT
  # A second Ctrl-C must not cut the clean-up short.
  trap '' INT TERM
  for pid in "${started[@]}"; do
    stop_child "$pid"
  done
  if $sandbox_started; then
    "$repo/scripts/sandbox" stop "$sandbox" || true
  fi
  if [ "${BENCH_KEEP:-0}" = 1 ] || [ "$status" -ne 0 ]; then
    echo "$bench_name: logs kept in $work" >&2
  else
    rm -rf "$work"
  fi
  exit "$status"
}

# bench_begin: the work folder (work, with the sandbox's folder sandbox in it), the traps that clean
# up, and pause.
bench_begin() {
  work=$(mktemp -d "/tmp/svo-${bench_name//\//-}.XXXXXX")
  sandbox=$work/sandbox
  trap cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  # Sleeping without a process per pause: a read that times out on a FIFO nobody writes to.
  mkfifo "$work/idle.fifo"
  exec {idle_fd}<>"$work/idle.fifo"
}

pause() {
  read -r -t "$1" -u "$idle_fd" _ || true
}

now_us() {
  echo "${EPOCHREALTIME/./}"
}

cpu_ticks() {
  local stat
  stat=$(<"/proc/$1/stat")
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo $((${12} + ${13}))
}
clock_ticks=$(getconf CLK_TCK)

# --- arithmetic ------------------------------------------------------------------------------------

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

calc() {
  awk -v format="$1" "BEGIN { printf format, $2 }"
}

verdict() {
  if awk "BEGIN { exit !($1) }"; then echo "ok"; else echo "MISSED"; fi
}

# --- the sandbox -----------------------------------------------------------------------------------

# bench_start_sandbox: starts it in $sandbox (afresh, when it runs) with the SANDBOX_* settings of
# the environment and reads its sandbox.env (SANDBOX_USER, SANDBOX_PASSWORD, ...).
bench_start_sandbox() {
  local pidfile
  echo "starting the sandbox in $sandbox..."
  sandbox_started=true
  SANDBOX_BIN=$bin/svo-sandbox-service "$repo/scripts/sandbox" start "$sandbox" >"$work/sandbox.log" 2>&1 ||
    die "the sandbox did not start: $(tail -n 5 "$work/sandbox.log")"
  for pidfile in "$sandbox"/pids/*.pid; do
    echo "$(<"$pidfile") sandbox $(basename "$pidfile" .pid)" >>"$work/pids"
  done
  # shellcheck disable=SC1091
  . "$sandbox/sandbox.env"
}
