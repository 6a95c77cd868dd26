#!/bin/sh
# Draws the project's own splash and about pictures with ImageMagick:
#   res/res/images/splash.png  480x300, per-pixel alpha (rounded card, soft shadow, transparent corners)
#   res/res/images/about.png   373x72, opaque logo band of the about window
# Run from anywhere; the PNGs are committed, so the build does not need ImageMagick.
set -eu
out="$(cd "$(dirname "$0")/.." && pwd)/res/res/images"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# Card: a vertical gradient clipped to a rounded rectangle.
convert -size 440x260 gradient:'#1d3b6f'-'#0f7c8c' "$tmp/grad.png"
convert -size 440x260 xc:none -fill white -draw 'roundrectangle 0,0 439,259 26,26' "$tmp/mask.png"
convert "$tmp/grad.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/card.png"

# Decoration: soft light circles and a beamed pair of notes.
convert -size 440x260 xc:none \
  -fill 'rgba(255,255,255,0.07)' -draw 'circle 380,40 380,170' \
  -fill 'rgba(255,255,255,0.05)' -draw 'circle 60,250 60,330' \
  -fill 'rgba(255,255,255,0.92)' \
  -draw 'ellipse 66,150 17,12 0,360' -draw 'ellipse 126,136 17,12 0,360' \
  -draw 'rectangle 79,64 85,150' -draw 'rectangle 139,50 145,136' \
  -draw 'polygon 79,64 145,50 145,66 79,80' \
  "$tmp/deco.png"
convert "$tmp/card.png" "$tmp/deco.png" -compose Over -composite "$tmp/mask.png" -alpha on \
  -compose DstIn -composite "$tmp/card2.png"

# Texts.
convert "$tmp/card2.png" \
  -font "$bold" -pointsize 44 -fill white -annotate +182+118 'Quillory' \
  -font "$font" -pointsize 16 -fill 'rgba(255,255,255,0.85)' -annotate +186+148 'find  ·  download  ·  convert' \
  -fill 'rgba(255,255,255,0.25)' -draw 'rectangle 40,200 400,201' \
  -font "$font" -pointsize 13 -fill 'rgba(255,255,255,0.75)' -annotate +40+226 'Starting…' \
  -annotate +330+226 'version 1.0' "$tmp/card3.png"

# Shadow under the card, on a transparent 480x300 canvas.
convert "$tmp/card3.png" \( +clone -background '#000000' -shadow 55x4+0+3 \) +swap \
  -background none -layers merge +repage -gravity center -extent 480x300 -depth 8 "PNG32:$out/splash.png"

# About logo band: same colours, opaque.
convert -size 373x72 gradient:'#1d3b6f'-'#0f7c8c' -rotate 0 \
  -fill 'rgba(255,255,255,0.92)' \
  -draw 'ellipse 30,50 9,6 0,360' -draw 'ellipse 58,43 9,6 0,360' \
  -draw 'rectangle 36,14 39,50' -draw 'rectangle 64,7 67,43' -draw 'polygon 36,14 67,7 67,15 36,22' \
  -font "$bold" -pointsize 30 -fill white -annotate +88+47 'Quillory' \
  -font "$font" -pointsize 10 -fill 'rgba(255,255,255,0.8)' -annotate +228+45 'find · download · convert' \
  -alpha off -depth 8 "PNG24:$out/about.png"
echo "written: $out/splash.png $out/about.png"
