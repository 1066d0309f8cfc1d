#!/usr/bin/env bash
# Builds the Debian package and tests it as its users get it: lintian; then, as root (as CI runs),
# dpkg -i on this machine, the installed programs run as an unprivileged user
# (build/linux/tests/package/package_installed_linux), systemd-analyze verify of the user unit,
# and dpkg -r, after which none of the package's files may be left. (The Windows installer is
# built and tested with the win32 build: ctest's package_installer_win32.)
#
# One line per check, "package CHECK: ok", "FAILED" or "skipped (why)"; the last line is
# "packages: N passed, M failed". Exit code 0 when nothing failed. IRDESK_JOBS caps the build jobs.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${IRDESK_JOBS:-$(nproc)}
passed=0
failed=0
log=build/deb/test-packages.log
mkdir -p build/deb
: >"$log"

ok() { echo "package $1: ok"; passed=$((passed + 1)); }
bad() { echo "package $1: FAILED${2:+ ($2)}"; failed=$((failed + 1)); }
skip() { echo "package $1: skipped ($2)"; }
finish() { echo "packages: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }

# --- Build: Debian's own compiler and linker flags, the layout for /usr, stripped binaries -----
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
deb=
if cmake --preset deb -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
     -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
     -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >>"$log" 2>&1 &&
   cmake --build --preset deb -j "$jobs" >>"$log" 2>&1 &&
   rm -f build/deb/package/*.deb && cpack --preset deb >>"$log" 2>&1; then
  deb=$(ls build/deb/package/irdesk_*.deb 2>/dev/null | head -n 1)
fi
if [ -n "$deb" ]; then
  ok "build ($(basename "$deb"); Depends: $(dpkg-deb -f "$deb" Depends))"
else
  bad build "see $log"; tail -n 30 "$log"; finish
fi

# --- lintian: no errors and no warnings beyond those the package overrides, each with its reason
if lintian --fail-on error,warning --display-info "$deb" >"$log.lintian" 2>&1; then
  ok lintian
  grep -E '^[IP]: ' "$log.lintian" | sed 's/^/  /'
else
  bad lintian; grep -E '^[EWX]: ' "$log.lintian"
fi

# --- Install, use, remove: root only -----------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
  skip "install, use and removal" "dpkg -i needs root; CI runs as root"
  finish
fi
# One run at a time installs and removes the package (other work trees on the same machine).
exec {lockFd}>>/run/lock/irdesk-package-test.lock
if ! flock -w 900 "$lockFd"; then
  bad "install, use and removal" "another run held /run/lock/irdesk-package-test.lock for 15 minutes"
  finish
fi
# Never over an irdesk that someone installed on this machine for real; a test's leftover goes.
marker=/var/lib/dpkg/irdesk-package-test
if dpkg-query -W -f='${Status}' irdesk 2>/dev/null | grep -q 'install ok installed' && [ ! -f "$marker" ]; then
  skip "install, use and removal" "irdesk is installed on this machine already; not replacing it"
  finish
fi
installed_tests=build/linux/tests/package/package_installed_linux
if [ ! -x "$installed_tests" ]; then
  { cmake --preset linux && cmake --build --preset linux -j "$jobs" --target package_installed_linux; } >>"$log" 2>&1
fi

# dpkg takes one caller at a time: another package operation on the machine is waited for.
dpkg_retrying() {
  local try
  for try in $(seq 1 60); do
    if dpkg "$@" >>"$log" 2>&1; then return 0; fi
    grep -q 'dpkg frontend lock\|lock-frontend\|dpkg status database is locked' "$log" || return 1
    sleep 5
  done
  return 1
}

touch "$marker"
if dpkg_retrying -i "$deb"; then
  ok "install (dpkg -i)"
else
  bad "install (dpkg -i)" "see $log"; tail -n 20 "$log"; rm -f "$marker"; finish
fi
files=$(dpkg-query -L irdesk)

if [ -x "$installed_tests" ]; then
  if "$installed_tests" >"$log.installed" 2>&1; then
    ok "installed programs ($(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$log.installed"))"
  else
    bad "installed programs"; grep -E '^\[  FAILED|Failure|Expected|Which is|actual' "$log.installed" | head -n 40
  fi
else
  bad "installed programs" "$installed_tests was not built; see $log"
fi

unit=/usr/lib/systemd/user/irdesk.service
if ! command -v systemd-analyze >/dev/null; then
  skip "systemd-analyze verify" "systemd-analyze is not installed"
elif systemd-analyze verify "$unit" >"$log.unit" 2>&1 && ! grep -q . "$log.unit"; then
  ok "systemd-analyze verify"
else
  bad "systemd-analyze verify"; cat "$log.unit"
fi

if dpkg_retrying -r irdesk && dpkg_retrying -P irdesk; then
  left=
  while IFS= read -r path; do
    # Folders shared with other packages stay; every file of the package must be gone.
    [ -e "$path" ] && [ ! -d "$path" ] && left="$left $path"
  done <<<"$files"
  state=$(dpkg-query -W -f='${Status}' irdesk 2>/dev/null)
  if [ -z "$left" ] && ! grep -q installed <<<"$state"; then
    ok "removal (dpkg -r)"
  else
    bad "removal (dpkg -r)" "left:${left:- none}; state: ${state:-none}"
  fi
else
  bad "removal (dpkg -r)" "see $log"; tail -n 20 "$log"
fi
rm -f "$marker"
finish
