#!/bin/sh
# Regenerates every PNG in this folder from svg/. The build only loads the PNGs,
# so run this after editing an SVG and commit the results together.
# Needs rsvg-convert (Debian: apt-get install --no-install-recommends librsvg2-bin).
set -eu
cd "$(dirname "$0")"
command -v rsvg-convert >/dev/null || { echo "render.sh: rsvg-convert not found (package librsvg2-bin)" >&2; exit 1; }

# render NAME WIDTH HEIGHT: NAME.png at 1x and NAME@2x.png at twice the size.
render() {
    rsvg-convert -w "$2" -h "$3" "svg/$1.svg" -o "$1.png"
    rsvg-convert -w "$(($2 * 2))" -h "$(($3 * 2))" "svg/$1.svg" -o "$1@2x.png"
}

for n in DLHeaders Retrieve SubmitFilter PurgeFlags ClearFilter PurgeArticles \
         NewList RefreshList PurgeList Stop Decode; do
    render "$n" 24 24
done
for n in Animate1 Animate2 Animate3 Animate4 Animate5; do
    render "$n" 35 18
done
for n in Subscribe SubscribeAll Unsubscribe UnsubscribeAll; do
    render "$n" 35 17
done

# Application icon: 16 px has its own pixel-fitted drawing, the rest scale the main mark.
rsvg-convert -w 16 -h 16 svg/tolvane-16.svg -o tolvane-16.png
for s in 32 48 64 128 256; do
    rsvg-convert -w "$s" -h "$s" svg/tolvane.svg -o "tolvane-$s.png"
done
