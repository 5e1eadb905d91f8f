#!/usr/bin/env bash
# Checks that the German and French catalogues are complete: lupdate, run
# on copies, finds no text of the sources without a finished translation
# and no translation of a text the sources no longer have. Lists what is
# missing; exit status 1 then, 77 when lupdate is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
[ -x "$lupdate" ] || { echo "check-translations: lupdate not found (qt6-l10n-tools)" >&2; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/velk-ts.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
for lang in de fr; do
  cp "translations/velkvnc_$lang.ts" "$work/"
  "$lupdate" -silent -locations none -I . -extensions cpp,h app ui session -ts "$work/velkvnc_$lang.ts"
  # One <message> a record: its source and whether the translation is done.
  if ! python3 - "$work/velkvnc_$lang.ts" "$lang" <<'PY'; then status=1; fi
import sys
import xml.etree.ElementTree as ET

path, lang = sys.argv[1], sys.argv[2]
bad = 0
for context in ET.parse(path).getroot().iter("context"):
    name = context.findtext("name")
    for message in context.iter("message"):
        translation = message.find("translation")
        kind = translation.get("type") if translation is not None else "unfinished"
        empty = translation is None or not (translation.text or "").strip() and not list(translation)
        if kind in ("unfinished", "vanished", "obsolete") or empty:
            state = kind or "empty"
            source = message.findtext("source").replace("\n", "\\n")
            print(f"check-translations: {lang}: {state}: {name}: {source[:100]}")
            bad += 1
sys.exit(1 if bad else 0)
PY
done
[ "$status" -eq 0 ] && echo "check-translations: de and fr are complete"
exit "$status"
