#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages with scripts/package.sh, checks them with lintian, unpacks them into a
# scratch root with dpkg -x, and checks what an installation would get: the files where the
# programs look for them, valid desktop entries and AppStream metainfo, the dependencies, the
# maintainer scripts and systemd's view of the units, and programs that run from there with the
# system's libraries alone. Then it builds the packages from two clones of HEAD and compares them
# byte for byte.
#   package_test.sh SOURCE_ROOT
# ORV_PACKAGE_DEBS="TOOL WEB RASIM" checks those packages instead of building them (and skips the
# comparison of two clones).
set -euo pipefail

source_root=$1
for tool in dpkg-deb dpkg-query readelf strings openssl lintian man git; do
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

if [ -n "${ORV_PACKAGE_DEBS:-}" ]; then
  read -r -a debs <<<"$ORV_PACKAGE_DEBS"
else
  mapfile -t debs < <("$source_root/scripts/package.sh")
fi
[ ${#debs[@]} -eq 3 ] || {
  echo "FAIL: expected three packages, got: ${debs[*]}" >&2
  exit 1
}
deb=${debs[0]} web_deb=${debs[1]} rasim_deb=${debs[2]}
arch=$(dpkg --print-architecture)
package_version=$(dpkg-deb -f "$deb" Version)
[[ "$package_version" =~ ^[0-9]+(\.[0-9]+)+$ ]] || fail "unexpected version $package_version"
for pair in "orv-certtool:$deb" "orv-certtool-web:$web_deb" "orv-rasim:$rasim_deb"; do
  name=${pair%%:*} file=${pair#*:}
  [ "$(dpkg-deb -f "$file" Package)" = "$name" ] || fail "$file is not the $name package"
  [ "$(basename "$file")" = "${name}_${package_version}_${arch}.deb" ] ||
    fail "$file is not named after its package, version and the machine's architecture"
done

# Debian's own checks: no error and no warning.
lintian_out=$(lintian --fail-on error,warning "${debs[@]}" 2>&1) ||
  fail "lintian: $(grep -E '^[EW]: ' <<<"$lintian_out" || echo "$lintian_out")"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orv-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
for file in "${debs[@]}"; do
  dpkg -x "$file" "$root"
  # Installed files belong to root, whoever built the package.
  owners=$(dpkg-deb -c "$file" | awk '$2 != "root/root" { print $2, $6 }')
  [ -z "$owners" ] || fail "$(basename "$file"): files not owned by root: $owners"
  package=$(dpkg-deb -f "$file" Package)
  listed=$(dpkg-deb -c "$file" | awk '{ print $6 }')
  for doc in copyright changelog.gz; do
    grep -qx "./usr/share/doc/$package/$doc" <<<"$listed" || fail "$package has no $doc"
  done
done
# Each program in its own package: orv-rasim and the web engine's module are not the tool's.
contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
! grep -Eq 'orv-rasim|orv-certtool-web' <<<"$(contents "$deb")" ||
  fail "orv-certtool holds orv-rasim or the web module"
grep -qx './usr/bin/orv-rasim' <<<"$(contents "$rasim_deb")" || fail "orv-rasim's package lacks the program"
grep -q '/orv-certtool-web\.so$' <<<"$(contents "$web_deb")" || fail "orv-certtool-web lacks the module"

for file in usr/bin/orv-certtool usr/bin/orv-rasim usr/bin/tqcrypt \
  usr/libexec/orv-certtool/orv-certtool-reminder; do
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

desktop="$root/usr/share/applications/tw.orv.certtool.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "the installed desktop entry is not valid"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
    fail "the desktop entry's icon $icon is not installed"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$root/usr/bin/$exec_name" ] || fail "the desktop entry starts $exec_name, which is not installed"
  # Launchers activate the running tool by its D-Bus name; a PFX file opens with it.
  for line in DBusActivatable=true X-GNOME-SingleWindow=true 'Exec=orv-certtool %f' \
    'MimeType=application/x-pkcs12;'; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks $line"
  done
else
  fail "no desktop entry tw.orv.certtool.desktop"
fi
service="$root/usr/share/dbus-1/services/tw.orv.certtool.service"
if [ -f "$service" ]; then
  grep -qx 'Name=tw.orv.certtool' "$service" || fail "the D-Bus service file names another name"
  grep -qx 'Exec=/usr/bin/orv-certtool' "$service" ||
    fail "the D-Bus service does not start /usr/bin/orv-certtool: $(grep Exec= "$service")"
else
  fail "no D-Bus service file for tw.orv.certtool"
fi

# The expiry reminder starts at login and daily, for every user unless they turn it off.
autostart="$root/etc/xdg/autostart/orv-certtool-expiry.desktop"
if [ -f "$autostart" ]; then
  desktop-file-validate "$autostart" || fail "the autostart entry is not valid"
  # The check's own program, installed where the entry names it.
  autostart_exec=$(sed -n 's/^Exec=//p' "$autostart")
  [ "$autostart_exec" = "/usr/libexec/orv-certtool/orv-certtool-reminder --check-expiry" ] &&
    [ -x "$root${autostart_exec%% *}" ] ||
    fail "the autostart entry does not run the expiry check: $autostart_exec"
  # A customer's Hidden=true in it survives an upgrade.
  grep -qx /etc/xdg/autostart/orv-certtool-expiry.desktop <<<"$(dpkg-deb -I "$deb" conffiles 2>/dev/null)" ||
    fail "the autostart entry is not a conffile"
  # Desktops that start autostart entries through systemd make a unit of it.
  generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
  if [ -x "$generator" ]; then
    # From a copy of the entry that names the program inside the unpacked package, which the
    # generator looks for.
    mkdir -p "$scratch/generated" "$scratch/no-config" "$scratch/xdg/autostart"
    sed "s|^Exec=|Exec=$root|" "$autostart" >"$scratch/xdg/autostart/orv-certtool-expiry.desktop"
    XDG_CONFIG_DIRS="$scratch/xdg" XDG_CONFIG_HOME="$scratch/no-config" \
      "$generator" "$scratch/generated" "$scratch/generated" "$scratch/generated" 2>&1
    [ -f "$scratch/generated/app-orv\x2dcerttool\x2dexpiry@autostart.service" ] ||
      fail "systemd-xdg-autostart-generator makes no unit of the autostart entry"
  fi
else
  fail "no autostart entry for the expiry check"
fi
units="$root/usr/lib/systemd/user"
if [ -f "$units/orv-certtool-expiry.timer" ] && [ -f "$units/orv-certtool-expiry.service" ]; then
  [ ! -e "$units/timers.target.wants" ] || fail "the package ships a wants link for the timer"
  grep -qx 'Persistent=true' "$units/orv-certtool-expiry.timer" || fail "the expiry timer is not persistent"
  exec_line=$(sed -n 's/^ExecStart=//p' "$units/orv-certtool-expiry.service")
  [ -x "$root${exec_line%% *}" ] || fail "the expiry service starts $exec_line, which is not installed"
  if command -v systemd-analyze >/dev/null; then
    # Verified beside a copy of the service that names the program inside the unpacked package,
    # which the fixed search path of systemd would not find.
    mkdir -p "$scratch/units"
    cp "$units/orv-certtool-expiry.timer" "$scratch/units/"
    sed "s|^ExecStart=|ExecStart=$root|" "$units/orv-certtool-expiry.service" \
      >"$scratch/units/orv-certtool-expiry.service"
    verified=$(cd "$scratch/units" && systemd-analyze verify --man=no ./orv-certtool-expiry.timer \
      ./orv-certtool-expiry.service 2>&1) ||
      fail "systemd-analyze verify refuses the expiry units: $verified"
  fi
  # The maintainer scripts, run as dpkg runs them on the unpacked root: the installation enables
  # the timer for every user, which systemctl sees and can undo; a purge leaves no link.
  maintscripts="$scratch/control"
  dpkg-deb -e "$deb" "$maintscripts"
  maintscript() {
    DPKG_ROOT="$root" DPKG_MAINTSCRIPT_PACKAGE=orv-certtool DPKG_MAINTSCRIPT_NAME=$1 \
      sh "$maintscripts/$1" "$2"
  }
  link="$root/etc/systemd/user/timers.target.wants/orv-certtool-expiry.timer"
  maintscript postinst configure || fail "postinst configure failed"
  [ -L "$link" ] || fail "postinst did not enable the timer"
  if command -v systemctl >/dev/null; then
    enabled=$(systemctl --global --root="$root" is-enabled orv-certtool-expiry.timer 2>&1) || true
    [ "$enabled" = enabled ] || fail "systemctl says the installed timer is '$enabled'"
    systemctl --global --root="$root" disable orv-certtool-expiry.timer >/dev/null 2>&1 || true
    enabled=$(systemctl --global --root="$root" is-enabled orv-certtool-expiry.timer 2>&1) || true
    [ "$enabled" = disabled ] || fail "systemctl disable left the timer '$enabled'"
    # An upgrade keeps that choice.
    maintscript postinst configure || fail "postinst configure (upgrade) failed"
    [ ! -e "$link" ] || fail "an upgrade enabled the timer the administrator had disabled"
  fi
  maintscript postrm remove || fail "postrm remove failed"
  maintscript postrm purge || fail "postrm purge failed"
  leftovers=$(find "$root/etc/systemd" "$root/var/lib/systemd" -name '*orv-certtool*' 2>/dev/null)
  [ -z "$leftovers" ] || fail "a purge leaves $leftovers"
else
  fail "the expiry timer or its service is missing"
fi

mapfile -t metainfo < <(find "$root/usr/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
if [ ${#metainfo[@]} -eq 1 ]; then
  appstreamcli validate --no-net --pedantic "${metainfo[0]}" >/dev/null ||
    fail "the installed metainfo is not valid: $(appstreamcli validate --no-net --pedantic "${metainfo[0]}")"
  grep -q '<launchable type="desktop-id">tw.orv.certtool.desktop</launchable>' "${metainfo[0]}" ||
    fail "the metainfo does not launch tw.orv.certtool.desktop"
  grep -q '<project_license>Apache-2.0</project_license>' "${metainfo[0]}" ||
    fail "the metainfo names no project licence"
  # Each screenshot is one of the pictures the repository holds.
  mapfile -t pictures < <(sed -n 's|.*<image [^>]*>.*/docs/\(.*\)</image>.*|\1|p' "${metainfo[0]}")
  [ ${#pictures[@]} -gt 0 ] || fail "the metainfo shows no screenshot"
  for picture in "${pictures[@]}"; do
    [ -f "$source_root/docs/$picture" ] || fail "the metainfo's screenshot docs/$picture does not exist"
  done
else
  fail "expected one metainfo file, found ${#metainfo[@]}"
fi

# A manual page for every program, rendered by man without a warning.
for program in "$root"/usr/bin/*; do
  page="$root/usr/share/man/man1/$(basename "$program").1.gz"
  if [ -f "$page" ]; then
    rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
      fail "man cannot render $(basename "$page")"
    [ -z "$rendered" ] || fail "man warns about $(basename "$page"): $rendered"
  else
    fail "$(basename "$program") has no manual page"
  fi
done

# What a customer's installation brings: Depends holds what the tool cannot run without (the CA
# bundle, a font with the Chinese glyphs), Recommends what a customer wants, Suggests the rest.
field_names() { tr ',|' '\n\n' <<<"$1" | awk 'NF { print $1 }'; }
has_names() {
  local field=$1 what=$2
  shift 2
  local names
  names=$(field_names "$field")
  for name in "$@"; do
    grep -Fxq -- "$name" <<<"$names" || fail "$what does not name $name: $field"
  done
}
has_names "$(dpkg-deb -f "$deb" Depends)" "orv-certtool's Depends" ca-certificates fonts-noto-cjk
grep -Eq '(^|, )fonts-noto-cjk \|' <<<"$(dpkg-deb -f "$deb" Depends)" ||
  fail "orv-certtool's Depends offers no alternative to fonts-noto-cjk"
has_names "$(dpkg-deb -f "$deb" Recommends)" "orv-certtool's Recommends" orv-certtool-web xdg-utils \
  qt6-translations-l10n qt6-wayland libnss3
has_names "$(dpkg-deb -f "$deb" Suggests)" "orv-certtool's Suggests" orv-rasim softhsm2
grep -Fqx "orv-certtool (= $package_version)" <<<"$(dpkg-deb -f "$web_deb" Depends | tr ',' '\n' | sed 's/^ //')" ||
  fail "orv-certtool-web does not depend on the tool of its own version"
has_names "$(dpkg-deb -f "$rasim_deb" Depends)" "orv-rasim's Depends" libsqlite3-0
for file in "${debs[@]}"; do
  repeated=$(field_names "$(dpkg-deb -f "$file" Depends)" | sort | uniq -d)
  [ -z "$repeated" ] || fail "$(basename "$file") names $repeated more than once in Depends"
done

# Every library a program or the web view module links comes from a package that its own
# package's Depends names (the web engine's among them, which only the module's package brings),
# and so does the legacy provider, which PKCS#12 files with the old algorithms need and which
# nothing links.
package_of() { { dpkg-query -S "$1" 2>/dev/null || true; } | head -n 1 | sed 's/[:,].*//'; }
depends_on() { grep -Fxq -- "$2" <<<"$(field_names "$(dpkg-deb -f "$1" Depends)")"; }
binaries=("$root/usr/bin/orv-certtool:$deb" "$root/usr/bin/tqcrypt:$deb"
  "$root/usr/libexec/orv-certtool/orv-certtool-reminder:$deb" "$root/usr/bin/orv-rasim:$rasim_deb")
[ -z "$module" ] || binaries+=("$module:$web_deb")
for pair in "${binaries[@]}"; do
  binary=${pair%%:*} owner_deb=${pair#*:}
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
    depends_on "$owner_deb" "$owner" ||
      fail "$program links $soname of $owner, which $(basename "$owner_deb")'s Depends does not name"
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
  depends_on "$deb" "$legacy_owner" ||
    fail "Depends does not name $legacy_owner, the legacy provider's package"
fi

# The installed programs run with the system's libraries only.
run_installed() { env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
version=$(run_installed "$root/usr/bin/orv-certtool" --version 2>&1) ||
  fail "orv-certtool --version failed without a display: $version"
[[ "$version" =~ ^orv-certtool\ [0-9]+(\.[0-9]+)+$ ]] || fail "orv-certtool --version printed '$version'"
# One version throughout: the program's, the package's and the metainfo's newest release.
[ "${version#orv-certtool }" = "$package_version" ] ||
  fail "orv-certtool says it is ${version#orv-certtool }, the package says $package_version"
if [ ${#metainfo[@]} -eq 1 ]; then
  release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "${metainfo[0]}" | head -n 1)
  [ "$release" = "$package_version" ] ||
    fail "the metainfo's newest release is '$release', the package's version $package_version"
fi
# The expiry check runs its own program, found beside the installed tool.
mkdir -p "$scratch/check-state"
table=$(XDG_STATE_HOME="$scratch/check-state" XDG_CONFIG_HOME="$scratch/check-state" \
  run_installed "$root/usr/bin/orv-certtool" --check-expiry --print 2>&1) ||
  fail "orv-certtool --check-expiry --print failed: $table"
[ "$table" = "$(printf 'ACCOUNT\tDAYS_LEFT\tNOT_AFTER\tSTATE\tPATH')" ] ||
  fail "orv-certtool --check-expiry --print printed '$table'"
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

# Reproducible: two clones of HEAD, built apart, give the same bytes. (The packages checked above
# may hold changes not yet committed, so they are not among the two.)
if [ -z "${ORV_PACKAGE_DEBS:-}" ] && git -C "$source_root" rev-parse HEAD >/dev/null 2>&1; then
  for clone in first second; do
    git clone --quiet --no-hardlinks "$source_root" "$scratch/$clone"
    mapfile -t "built_$clone" < <("$scratch/$clone/scripts/package.sh")
  done
  for i in 0 1 2; do
    first=${built_first[$i]:-} second=${built_second[$i]:-}
    if [ -z "$first" ] || [ -z "$second" ]; then
      fail "a clone made no package $i"
    elif ! cmp -s "$first" "$second"; then
      fail "two clones of HEAD give different $(basename "$first") packages"
    fi
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "OK: ${debs[*]}"
