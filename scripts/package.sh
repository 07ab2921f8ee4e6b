#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages with CPack into build/package, one per install component:
#   orv-certtool_VERSION_ARCH.deb      the tool (with tqcrypt, resources, desktop entry, D-Bus
#                                      service, AppStream metainfo, manual pages, the reminder)
#   orv-certtool-web_VERSION_ARCH.deb  the web view module
#   orv-rasim_VERSION_ARCH.deb         the local RA service
# The programs are built without tests and benchmarks, in their own tree (build/package), with
# Debian's build flags (dpkg-buildflags, hardening included) and reproducibly: the time is the last
# commit's (SOURCE_DATE_EPOCH), the source folder is mapped to "." in every object, so two clones
# of one commit give the same bytes. Prints the packages' paths, the tool's first.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# The package preset's build tree.
readonly build=build/package
readonly lock="${ORV_BUILD_LOCK:-/tmp/orv-build.lock}"

die() {
  printf 'package.sh: %s\n' "$*" >&2
  exit 1
}

for tool in desktop-file-validate appstreamcli dpkg-shlibdeps dpkg-buildflags dpkg-architecture \
  help2man; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/install-deps.sh"
done
for entry in resources/*.desktop; do
  desktop-file-validate "$entry" || die "$entry is not valid"
done

# The time every file and manual page of the packages carries: the last commit's, else the
# changelog's newest entry (a tree without its history).
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l packaging/changelog -S Timestamp)
fi
export SOURCE_DATE_EPOCH
# Debian's flags with every hardening feature (fortify, stack protector, relro, bind-now); the
# source folder becomes "." in debug information and __FILE__ (-ffile-prefix-map). The package
# preset takes them, and the library folder, from these variables; CMake has no CPPFLAGS, so the
# preprocessor's flags go with the compilers'. They are given at each configure, so a tree
# configured before keeps up with them.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
DEB_HOST_MULTIARCH=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
export CFLAGS CXXFLAGS LDFLAGS DEB_HOST_MULTIARCH

# Builds share the machine with other builds: one at a time.
locked() { flock "$lock" "$@"; }

# No tests (GoogleTest is not even looked for), no benchmarks: the default target builds the
# programs, the web view module and the manual pages. In CI a warning is an error.
# shellcheck source=scripts/lib/ci.sh
source "$root/scripts/lib/ci.sh"
locked cmake --preset package "${ci_configure_options[@]}" >&2
# The build's progress goes to stderr: stdout carries only the packages' paths.
locked cmake --build --preset package -j "${ORV_PACKAGE_JOBS:-6}" >&2
# CMake writes the metainfo with the project's version into the build tree.
metainfo="$build/packaging/tw.orv.certtool.metainfo.xml"
appstreamcli validate --no-net --pedantic "$metainfo" >/dev/null ||
  die "the AppStream metainfo is not valid: appstreamcli validate --no-net --pedantic $metainfo"

rm -f "$build"/*.deb
# Files are installed with the modes Debian's policy wants, whatever the builder's umask.
(umask 022 && cd "$build" && cpack -G DEB >/dev/null)
# The project's version, which CMake holds equal to the changelog's newest entry.
version=$(dpkg-parsechangelog -l packaging/changelog -S Version)
arch=$(dpkg --print-architecture)
for package in orv-certtool orv-certtool-web orv-rasim; do
  deb="$build/${package}_${version}_${arch}.deb"
  [ -f "$deb" ] || die "CPack made no $package package in $build"
  printf '%s\n' "$root/$deb"
done
