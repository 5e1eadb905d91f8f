#!/usr/bin/env bash
# Brings translations/velkvnc_de.ts and velkvnc_fr.ts up to date with the
# texts of the sources: new texts come in unfinished, texts no longer used
# go. Translate the unfinished ones (Qt Linguist, or by hand in the .ts) and
# check with tools/check-translations.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
lupdate=${LUPDATE:-$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)}
# No source locations: they would change with every edited line and make
# every merge of the catalogues a conflict.
"$lupdate" -silent -locations none -no-obsolete -I . -extensions cpp,h app ui session \
  -ts translations/velkvnc_de.ts translations/velkvnc_fr.ts
