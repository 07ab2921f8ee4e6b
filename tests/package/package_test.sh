#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh, unpacks it into a scratch root with
# dpkg -x, and checks what an installation would get: the files where the programs look for
# them, a valid desktop entry and AppStream metainfo, the dependencies, and programs that run
# from there with the system's libraries alone.
#   package_test.sh SOURCE_ROOT
# ORV_PACKAGE_DEB=FILE checks that package instead of building one.
set -euo pipefail

source_root=$1
for tool in dpkg-deb dpkg-query readelf strings openssl; do
  command -v "$tool" >/dev/null || {
    echo "SKIP: $tool is missing"
    exit 77
  }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=${ORV_PACKAGE_DEB:-$("$source_root/scripts/package.sh")}
[[ "$(basename "$deb")" =~ ^orv-certtool_[0-9]+(\.[0-9]+)+_[a-z0-9]+\.deb$ ]] ||
  fail "unexpected package name $deb"
[ "$(basename "$deb")" = "orv-certtool_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" ] ||
  fail "$deb is not named after its version and the machine's architecture"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orv-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg -x "$deb" "$root"
# Installed files belong to root, whoever built the package.
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $2, $6 }')
[ -z "$owners" ] || fail "files not owned by root: $owners"

for file in usr/bin/orv-certtool usr/bin/orv-rasim usr/bin/tqcrypt; do
  [ -x "$root/$file" ] || fail "$file is missing or not executable"
done
# The program finds its resources beside its own folder: bin/../share/orv-certtool.
for file in EnvDetect/index.html EnvDetect/envdetect.js EnvDetect/envdetect.css orv-certtool.svg; do
  [ -f "$root/usr/bin/../share/orv-certtool/$file" ] || fail "share/orv-certtool/$file is missing"
done

# The web view module lies where the installed program looks for it: the path, relative to the
# program's folder, that the program itself holds.
module_from_program=$(strings -a "$root/usr/bin/orv-certtool" | grep -m 1 -E '^/.*/orv-certtool-web\.so$' || true)
module=""
if [ -z "$module_from_program" ]; then
  fail "orv-certtool names no web view module"
elif [ -f "$root/usr/bin$module_from_program" ]; then
  module=$(realpath -m "$root/usr/bin$module_from_program")
  [[ "$module" == "$root/usr/lib/"* ]] || fail "the web view module lies outside usr/lib: $module"
else
  fail "the web view module is not at usr/bin$module_from_program, where orv-certtool looks for it"
fi

desktop="$root/usr/share/applications/orv-certtool.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "the installed desktop entry is not valid"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "the desktop entry's icon $icon is not installed"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not installed"
else
  fail "no desktop entry"
fi

# The expiry reminder starts at login and daily, for every user unless they turn it off.
autostart="$root/etc/xdg/autostart/orv-certtool-expiry.desktop"
if [ -f "$autostart" ]; then
  desktop-file-validate "$autostart" || fail "the autostart entry is not valid"
  grep -qx 'Exec=orv-certtool --check-expiry' "$autostart" ||
    fail "the autostart entry does not run the expiry check"
else
  fail "no autostart entry for the expiry check"
fi
units="$root/usr/lib/systemd/user"
if [ -f "$units/orv-certtool-expiry.timer" ] && [ -f "$units/orv-certtool-expiry.service" ]; then
  [ "$(readlink "$units/timers.target.wants/orv-certtool-expiry.timer")" = ../orv-certtool-expiry.timer ] ||
    fail "the expiry timer is not enabled by a timers.target wants link"
  grep -qx 'Persistent=true' "$units/orv-certtool-expiry.timer" || fail "the expiry timer is not persistent"
  exec_line=$(sed -n 's/^ExecStart=//p' "$units/orv-certtool-expiry.service")
  [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "the expiry service starts $exec_line, which is not installed"
  if command -v systemd-analyze >/dev/null; then
    # Verified beside a copy of the service that names the program inside the unpacked package,
    # which the fixed search path of systemd would not find.
    mkdir -p "$scratch/units"
    cp "$units/orv-certtool-expiry.timer" "$scratch/units/"
    sed "s|^ExecStart=|ExecStart=$root/usr/bin/|" "$units/orv-certtool-expiry.service" \
      >"$scratch/units/orv-certtool-expiry.service"
    verified=$(cd "$scratch/units" && systemd-analyze verify --man=no ./orv-certtool-expiry.timer \
      ./orv-certtool-expiry.service 2>&1) ||
      fail "systemd-analyze verify refuses the expiry units: $verified"
  fi
else
  fail "the expiry timer or its service is missing"
fi

mapfile -t metainfo < <(find "$root/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
if [ ${#metainfo[@]} -eq 1 ]; then
  appstreamcli validate --no-net "${metainfo[0]}" >/dev/null ||
    fail "the installed metainfo is not valid: $(appstreamcli validate --no-net "${metainfo[0]}")"
  grep -q '<launchable type="desktop-id">orv-certtool.desktop</launchable>' "${metainfo[0]}" ||
    fail "the metainfo does not launch orv-certtool.desktop"
else
  fail "expected one metainfo file, found ${#metainfo[@]}"
fi

# Every library a program or the web view module links comes from a package that Depends names
# (the web engine's among them, which only the module links), and so does the legacy provider,
# which PKCS#12 files with the old algorithms need and which nothing links.
depends=$(dpkg-deb -f "$deb" Depends)
package_of() { { dpkg-query -S "$1" 2>/dev/null || true; } | head -n 1 | sed 's/[:,].*//'; }
# The package names of Depends, one a line: "libc6 (>= 2.34), a | b" gives libc6, a and b.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | awk 'NF { print $1 }')
depends_on() { grep -Fxq -- "$1" <<<"$depends_names"; }
binaries=("$root"/usr/bin/{orv-certtool,orv-rasim,tqcrypt})
[ -z "$module" ] || binaries+=("$module")
for binary in "${binaries[@]}"; do
  [ -f "$binary" ] || continue
  program=$(basename "$binary")
  if readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH'; then
    fail "$program carries a library search path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
  fi
  while read -r soname path; do
    [ -n "$path" ] || {
      fail "$program: $soname is not found on this system"
      continue
    }
    owner=$(package_of "$(readlink -f "$path")")
    [ -z "$owner" ] && owner=$(package_of "$path")
    [ -n "$owner" ] || continue # a library outside the package database
    depends_on "$owner" || fail "$program links $soname of $owner, which Depends does not name"
  done < <(
    # The directly needed libraries, each with the path the loader picks.
    needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    resolved=$(env -u LD_LIBRARY_PATH ldd "$binary")
    for soname in $needed; do
      # "libz.so.1 => /lib/.../libz.so.1 (0x...)", or "/lib64/ld-linux-x86-64.so.2 (0x...)".
      path=$(awk -v n="$soname" '$2 == "=>" && $1 == n { print $3 }
        $2 != "=>" { m = split($1, p, "/"); if (p[m] == n) print $1 }' <<<"$resolved")
      printf '%s %s\n' "$soname" "$path"
    done
  )
done
modules=$(openssl version -m | sed -n 's/^MODULESDIR: "\(.*\)"$/\1/p')
legacy_owner=$(package_of "$modules/legacy.so")
if [ -n "$legacy_owner" ]; then
  depends_on "$legacy_owner" || fail "Depends does not name $legacy_owner, the legacy provider's package"
fi

# The installed programs run with the system's libraries only.
run_installed() { env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
version=$(run_installed "$root/usr/bin/orv-certtool" --version 2>&1) ||
  fail "orv-certtool --version failed without a display: $version"
[[ "$version" =~ ^orv-certtool\ [0-9]+(\.[0-9]+)+$ ]] || fail "orv-certtool --version printed '$version'"
# One version throughout: the program's, the package's and the metainfo's newest release.
package_version=$(dpkg-deb -f "$deb" Version)
[ "${version#orv-certtool }" = "$package_version" ] ||
  fail "orv-certtool says it is ${version#orv-certtool }, the package says $package_version"
if [ ${#metainfo[@]} -eq 1 ]; then
  release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "${metainfo[0]}" | head -n 1)
  [ "$release" = "$package_version" ] ||
    fail "the metainfo's newest release is '$release', the package's version $package_version"
fi
usage=$(run_installed "$root/usr/bin/tqcrypt" --help) || fail "tqcrypt --help failed"
grep -q '^Usage: tqcrypt' <<<"$usage" || fail "tqcrypt --help printed no usage"

# A PFX file made by openssl with the legacy algorithms opens with the installed tqcrypt.
work="$scratch/work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj /CN=package-test -days 1 2>/dev/null
openssl pkcs12 -export -legacy -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/legacy.pfx" \
  -passout pass:pfx-pass
if PFX_PASS=pfx-pass run_installed "$root/usr/bin/tqcrypt" pkcs12-import --in "$work/legacy.pfx" \
  --pfx-pass env:PFX_PASS --key-out "$work/out-key.pem" --cert-out "$work/out-cert.b64"; then
  expected=$(openssl x509 -in "$work/cert.pem" -noout -fingerprint -sha256)
  actual=$(base64 -d "$work/out-cert.b64" | openssl x509 -inform DER -noout -fingerprint -sha256) || true
  [ "$expected" = "$actual" ] || fail "the certificate read from the legacy PFX differs"
else
  fail "the installed tqcrypt could not read a legacy PFX file"
fi

if [ -n "$module" ]; then
  readelf -d "$module" | grep -q 'NEEDED.*libQt6WebEngineWidgets' ||
    fail "the web view module does not link the web engine"
  if readelf -d "$root/usr/bin/orv-certtool" | grep -q 'NEEDED.*WebEngine'; then
    fail "orv-certtool links the web engine itself, so it cannot start without it"
  fi
fi

[ "$failures" -eq 0 ] || exit 1
echo "OK: $deb"
