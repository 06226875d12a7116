#!/usr/bin/env bash
# The Debian package, made and installed as a user would.
#
#   package_test.sh build VERSION     makes it from the dev preset's build (the dev_programs test's)
#                                     and checks what it holds
#   package_test.sh install VERSION   installs it with dpkg (root only), runs the installed programs,
#                                     removes and purges it, and checks that nothing of it is left
#
# The install step leaves the machine as it found it, also when a check fails, and refuses to run
# when the package is already there (it would take the user's copy away), unless a run of its own
# that was killed left it (then it purges it first).
set -eEuo pipefail
trap 'echo "FAILED: line $LINENO: $BASH_COMMAND" >&2' ERR

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
mode=${1:?build or install}
version=${2:?the version}
package=sarvelo
# The dev preset builds for /usr, as the package preset does: its programs are the package's, but
# for their optimisation.
build_dir=$repo/build/dev
deb=$build_dir/${package}_${version}_$(dpkg --print-architecture).deb
config_file=/etc/sarvelo/deployment.ini
# Says that the package on this machine is the test's, while it is there.
marker=/var/tmp/sarvelo-package-test.installed
work=""

# shellcheck source=tests/support/checks.sh
. "$repo/tests/support/checks.sh"

contains() { grep -qF -- "$2" <<<"$1"; }
lacks() { ! contains "$@"; }

build() {
  command -v dpkg-shlibdeps >/dev/null || {
    echo "dpkg-shlibdeps is missing: scripts/setup installs dpkg-dev" >&2
    exit 1
  }
  cd "$build_dir"
  rm -f "$deb"
  # CPack on what is built, without building the rest of the tree (its tests) first.
  cpack -G DEB >cpack.log 2>&1 || {
    cat cpack.log >&2
    exit 1
  }
  [ -f "$deb" ] || {
    echo "no $deb" >&2
    exit 1
  }

  local fields files
  fields=$(dpkg-deb --field "$deb")
  files=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  check "named $package $version" contains "$fields" "Version: $version"
  # A CMake list would show as lines joined by ';'.
  check "described in whole lines" lacks "$(dpkg-deb --field "$deb" Description)" ";"
  check "depends on privoxy, bwrap for its private view, and a Qt platform plugin" \
    contains "$depends" "privoxy, bubblewrap, qt6-qpa-plugins"
  # dpkg-shlibdeps found the libraries' packages.
  local library
  for library in libqt6widgets6 libqt6network6 libcurl4 libssh-4 libzip4 libnettle8 libssl3 libc6; do
    check "depends on $library" contains "$depends" "$library"
  done
  check "recommends the proxy settings' schema, openvpn and pkexec" \
    contains "$(dpkg-deb --field "$deb" Recommends)" "gsettings-desktop-schemas, openvpn, pkexec"
  local line long=""
  while IFS= read -r line; do
    [ ${#line} -le 80 ] || long+="$line"$'\n'
  done <<<"$(dpkg-deb --field "$deb" Description)"
  check "describes itself in lines within 80 characters" test -z "$long"
  local path
  for path in ./usr/bin/sarvelo ./usr/bin/sarvelo-cli ./usr/libexec/sarvelo/sarvelo-firefox-host \
    ./usr/share/man/man1/sarvelo.1.gz ./usr/share/man/man1/sarvelo-cli.1.gz \
    ./usr/share/doc/sarvelo/copyright ./usr/share/doc/sarvelo/changelog.gz \
    ./usr/share/sarvelo/sarvelo-firefox.xpi ./usr/share/applications/sarvelo.desktop \
    ./usr/share/icons/hicolor/scalable/apps/sarvelo.svg ./usr/share/icons/hicolor/48x48/apps/sarvelo.png \
    ./usr/share/icons/hicolor/256x256/apps/sarvelo.png ./etc/sarvelo/deployment.ini; do
    check "holds $path" contains "$files" "$path"
  done
  check "keeps $config_file as a configuration file" \
    contains "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" "$config_file"
  check "holds no program on the search path that people never run" lacks "$files" "./usr/bin/sarvelo-firefox-host"

  # Debian's own check of a package; its warnings are printed, its errors fail the test.
  local verdict=0
  lintian --fail-on error --tag-display-limit 0 "$deb" >lintian.log 2>&1 || verdict=$?
  cat lintian.log
  check "lintian finds no error" test "$verdict" -eq 0
}

# dpkg refuses to start while another dpkg or apt holds its lock: wait for it.
run_dpkg() {
  local output _
  for _ in $(seq 90); do
    if output=$(dpkg "$@" 2>&1); then
      printf '%s\n' "$output"
      return 0
    fi
    contains "$output" "lock" || break
    sleep 2
  done
  printf '%s\n' "$output" >&2
  return 1
}

state() { dpkg-query --show --showformat='${db:Status-Abbrev}' "$package" 2>/dev/null | tr -d ' ' || true; }

install() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: dpkg -i needs root"
    exit 77
  fi
  if [ -f "$marker" ]; then
    echo "purging the package a killed run left"
    cleanup
  fi
  if [ -n "$(state)" ] && [ "$(state)" != un ]; then
    echo "skipped: $package is on this machine already ($(state)); the test would remove it"
    exit 77
  fi
  [ -f "$deb" ] || {
    echo "no $deb: the package_build test makes it" >&2
    exit 1
  }

  work=$(mktemp -d /tmp/svo-package-test.XXXXXX)
  trap cleanup EXIT
  trap 'exit 1' INT TERM

  # What of the package's folders the machine had before, to tell them from the package's own.
  local path
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\.||' -e 's|/$||' -e '/^$/d' >"$work/paths"
  while read -r path; do
    [ ! -e "$path" ] || echo "$path"
  done <"$work/paths" >"$work/existed"

  touch "$marker"
  run_dpkg --install "$deb"
  check "installed" test "$(state)" = ii

  local version_line
  version_line=$(/usr/bin/sarvelo-cli --version 2>&1) || true
  check "/usr/bin/sarvelo-cli --version prints $version ($version_line)" \
    contains "$version_line" "Sarvelo Vezedevu Version $version build"
  check "/usr/bin/sarvelo finds every library" bash -c '! ldd /usr/bin/sarvelo | grep -q "not found"'
  check "/usr/libexec/sarvelo/sarvelo-firefox-host finds every library" \
    bash -c '! ldd /usr/libexec/sarvelo/sarvelo-firefox-host | grep -q "not found"'
  check "the installed desktop entry is valid" desktop-file-validate /usr/share/applications/sarvelo.desktop

  # An installed copy works in the user's data folder, even for root, who may write to /usr/bin.
  local user=(env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config")
  check "config set works" "${user[@]}" /usr/bin/sarvelo-cli config set check_updates 0
  check "the settings went to the user's data folder" test -f "$work/data/sarvelo-vezedevu/settings.ini"
  check "and nothing to /usr/bin" test ! -e /usr/bin/settings.ini -a ! -e /usr/bin/SarveloLog.txt

  # Firefox's native host: a hello from the extension, as 4 length bytes and JSON, gets "off" from
  # a host that finds no client, and the end of its input ends it.
  local answer
  answer=$(printf '\013\000\000\000{"hello":1}' | "${user[@]}" timeout 10 /usr/libexec/sarvelo/sarvelo-firefox-host 2>/dev/null |
    tail -c 15) || true
  check "the installed Firefox host answers its extension ($answer)" test "$answer" = '{"proxy":"off"}'

  # The programs read the system's deployment.ini: a broken one stops them, naming it.
  cp -p "$config_file" "$work/deployment.ini"
  printf '[service]\nbase_url = \001\n' >>"$config_file"
  local output=""
  if output=$("${user[@]}" /usr/bin/sarvelo-cli config get check_updates 2>&1); then
    check "a broken $config_file stops the program" false
  else
    check "a broken $config_file stops the program ($output)" contains "$output" "$config_file"
  fi
  cp -p "$work/deployment.ini" "$config_file"

  dpkg-query --listfiles "$package" | grep -vxF /. | sort >"$work/listed"
  dpkg-query --show --showformat='${Conffiles}\n' "$package" | awk 'NF { print $1 }' >"$work/conffiles"
  check "$config_file is a configuration file" grep -qxF "$config_file" "$work/conffiles"

  run_dpkg --remove "$package"
  check "removed, its configuration kept" test "$(state)" = rc
  check "every file it installed is gone but the configuration" files_gone
  check "the configuration is kept" test -f "$config_file"

  run_dpkg --purge "$package"
  check "purged" test -z "$(state)" -o "$(state)" = un
  check "nothing of it is left" all_gone
  check "the folders it shared with others are still there" shared_kept
}

# After dpkg --remove: the files (not the folders) it listed, but its configuration files.
files_gone() {
  local path result=0
  while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ] && ! grep -qxF "$path" "$work/conffiles"; then
      echo "left behind: $path" >&2
      result=1
    fi
  done <"$work/listed"
  return $result
}

# After dpkg --purge: everything it listed, but the folders that were there before it.
all_gone() {
  local path result=0
  while read -r path; do
    if [ -e "$path" ] && ! grep -qxF "$path" "$work/existed"; then
      echo "left behind: $path" >&2
      result=1
    fi
  done <"$work/listed"
  return $result
}

shared_kept() {
  local path result=0
  while read -r path; do
    if [ ! -e "$path" ]; then
      echo "gone: $path" >&2
      result=1
    fi
  done <"$work/existed"
  return $result
}

cleanup() {
  # However the test ended, the package is not left on the machine.
  if [ -n "$(state)" ] && [ "$(state)" != un ]; then
    run_dpkg --purge "$package" >/dev/null || {
      echo "could not purge $package" >&2
      return
    }
  fi
  rm -f "$marker"
  [ -z "$work" ] || rm -rf "$work"
}

case $mode in
  build) build ;;
  install) install ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
checks_done
