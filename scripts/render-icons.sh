#!/usr/bin/env bash
# Renders the icon's PNG sizes and the Windows .ico from data/icons/nec-decoder.svg. Run it
# after changing the SVG and commit the results, so building needs no SVG renderer.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert (imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."

svg=data/icons/nec-decoder.svg
sizes=(16 32 48 64 128 256)
pngs=()
for size in "${sizes[@]}"; do
    out="data/icons/hicolor/${size}x${size}/apps/nec-decoder.png"
    mkdir -p "$(dirname "$out")"
    rsvg-convert --width "$size" --height "$size" --format png "$svg" --output "$out"
    pngs+=("$out")
done
# /usr/bin/convert by its full name: another convert earlier on PATH may be no ImageMagick.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
# No time stamps in the file, so an unchanged SVG renders to an unchanged .ico.
"$convert" "${pngs[@]}" +set date:create +set date:modify -define png:exclude-chunk=date,time \
    data/icons/nec-decoder.ico
echo "Rendered ${#sizes[@]} sizes and data/icons/nec-decoder.ico"
