#!/usr/bin/env bash
# Writes libreoffice/*.rtf from sources/*.html with LibreOffice Writer (Debian package
# libreoffice-writer-nogui), for the tests that read RTF written by a real word processor.
# Run by hand after changing a source document; the RTF files are committed. LibreOffice runs
# with a profile folder of its own, so the user's own profile is never touched.
set -euo pipefail
cd "$(dirname "$0")"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
mkdir -p libreoffice
for source in sources/*.html; do
    soffice -env:UserInstallation="file://$profile" --headless --norestore \
        --infilter="HTML (StarWriter)" --convert-to 'rtf:Rich Text Format' \
        --outdir libreoffice "$source"
done
