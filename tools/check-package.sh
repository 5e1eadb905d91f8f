#!/usr/bin/env bash
# Checks the installation and the Debian package: a Release build of the two
# programs (build/package), `cmake --install` into a staging directory whose
# desktop entry and metainfo must validate, the .deb and its file list,
# lintian's verdict on it, then `dpkg -i` of it, `velkvnc --version` and the
# German and French `--help` from /usr/bin, and `dpkg -r` again.
# Needs root (or sudo) for the dpkg steps.
set -euo pipefail
cd "$(dirname "$0")/.."

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
build=build/package
app_id=org.velkvnc.Viewer

deb=$(bash tools/package.sh | tail -1)

stage=$(mktemp -d "${TMPDIR:-/tmp}/velk-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

expected=(
  usr/bin/velkvnc
  usr/bin/velkvnc-snapshot
  usr/share/applications/$app_id.desktop
  usr/share/metainfo/$app_id.metainfo.xml
  usr/share/mime/packages/$app_id.xml
  usr/share/icons/hicolor/scalable/apps/$app_id.svg
  usr/share/icons/hicolor/48x48/apps/$app_id.png
  usr/share/icons/hicolor/256x256/apps/$app_id.png
  usr/share/man/man1/velkvnc.1.gz
  usr/share/man/man1/velkvnc-snapshot.1.gz
  usr/share/doc/velkvnc/copyright
  usr/share/doc/velkvnc/changelog.gz
  usr/share/velkvnc/translations/velkvnc_de.qm
  usr/share/velkvnc/translations/velkvnc_fr.qm
)
for f in "${expected[@]}"; do
  [ -e "$stage/$f" ] || { echo "check-package: cmake --install did not install $f" >&2; exit 1; }
done
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null
# The file type the desktop entry opens must build into a MIME database and
# reach .vnc files.
XDG_DATA_DIRS="$stage/usr/share" update-mime-database "$stage/usr/share/mime"
grep -q 'application/x-vnc:\*\.vnc' "$stage/usr/share/mime/globs2" ||
  { echo "check-package: the MIME database lacks *.vnc" >&2; exit 1; }

listing=$(dpkg-deb -c "$deb")
for f in "${expected[@]}"; do
  grep -q " \./$f\$" <<<"$listing" || { echo "check-package: $deb lacks $f" >&2; exit 1; }
done
fields=$(dpkg-deb -f "$deb" Package Provides Depends)
grep -q '^Provides: vnc-viewer' <<<"$fields" || { echo "check-package: no Provides: vnc-viewer" >&2; exit 1; }
grep -q '^Depends: .*libqt6widgets6' <<<"$fields" || { echo "check-package: no shlibdeps" >&2; exit 1; }
grep -q '^Depends: .*qt6-wayland' <<<"$fields" || { echo "check-package: no Wayland platform plugin" >&2; exit 1; }

# Debian policy: the changelog's newest entry is this version, and lintian
# finds no error in the package.
package_version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(zcat "$stage/usr/share/doc/velkvnc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$package_version" = "$changelog_version" ] ||
  { echo "check-package: package version $package_version, changelog $changelog_version" >&2; exit 1; }
lintian --fail-on error --tag-display-limit 0 "$deb" >&2 ||
  { echo "check-package: lintian reports errors in $deb" >&2; exit 1; }

# Installs it for real, runs it from there, and leaves the machine as it was.
if dpkg-query -W -f='${Status}' velkvnc 2>/dev/null | grep -q 'install ok installed'; then
  echo "check-package: velkvnc is installed already; not touching it" >&2
  exit 1
fi
status=0
version=""
help_de=""
help_fr=""
if "${as_root[@]}" dpkg -i "$deb" >/dev/null; then
  version=$(/usr/bin/velkvnc --version) || status=$?
  # The installed catalogues are found from /usr/bin.
  help_de=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8 /usr/bin/velkvnc --help | head -1) || status=$?
  help_fr=$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=fr_FR.UTF-8 /usr/bin/velkvnc --help | head -1) || status=$?
else
  status=1
fi
"${as_root[@]}" dpkg -r velkvnc >/dev/null
[ "$status" -eq 0 ] || { echo "check-package: dpkg -i or /usr/bin/velkvnc --version failed" >&2; exit 1; }
[[ "$help_de" == "Aufruf: velkvnc "* ]] || { echo "check-package: no German help from /usr/bin/velkvnc: '$help_de'" >&2; exit 1; }
[[ "$help_fr" == "Utilisation"*" velkvnc "* ]] || { echo "check-package: no French help from /usr/bin/velkvnc: '$help_fr'" >&2; exit 1; }
[[ "$version" == "velkvnc "[0-9]* ]] || { echo "check-package: unexpected version line '$version'" >&2; exit 1; }
echo "package: $(basename "$deb") installs, validates and runs ($version)"
