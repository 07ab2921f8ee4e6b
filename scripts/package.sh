#!/usr/bin/env bash
# Builds the Debian package build/package/orv-certtool_VERSION_ARCH.deb with CPack: orv-certtool
# with its web view module, resources, desktop entry, icon and AppStream metainfo, orv-rasim and
# tqcrypt. Only those three programs (and what orv-certtool loads) are built, in their own tree
# (build/package) with the normal build's flags, so ccache hands over the objects the normal
# build has made. Prints the package's path.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

readonly build=build/package
readonly lock="${ORV_BUILD_LOCK:-/tmp/orv-build.lock}"

die() {
  printf 'package.sh: %s\n' "$*" >&2
  exit 1
}

for tool in desktop-file-validate appstreamcli dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install-deps.sh"
done
desktop-file-validate resources/orv-certtool.desktop || die "resources/orv-certtool.desktop is not valid"

# The same settings as the presets', so the objects do not depend on the clone's folder.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
# Builds share the machine with other builds: one at a time.
locked() { flock "$lock" "$@"; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  # No tests (GoogleTest is not even looked for), no benchmarks; installing builds only the programs.
  locked cmake -S . -B "$build" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORV_BUILD_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DORV_BUILD_BENCH=OFF \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >&2
fi
# The build's progress goes to stderr: stdout carries only the package's path.
locked cmake --build "$build" -j "$(nproc)" --target orv-certtool orv-rasim tqcrypt >&2
# CMake writes the metainfo with the project's version into the build tree.
metainfo="$build/packaging/tw.orv.certtool.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null ||
  die "the AppStream metainfo is not valid: appstreamcli validate --no-net --pedantic $metainfo"

rm -f "$build"/orv-certtool_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
shopt -s nullglob
debs=("$build"/orv-certtool_*.deb)
[ ${#debs[@]} -eq 1 ] || die "CPack made no package in $build"
printf '%s\n' "$root/${debs[0]}"
