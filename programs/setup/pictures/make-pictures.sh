#!/bin/sh
# Draws the four 48 x 48 RGBA pictures of the notice dialog (ImageMagick 6):
# Windows 7 style (glossy blue disc, white sign) and XP style (white speech
# balloon, blue sign). Drawn at 4x and reduced, which gives the edges their
# alpha. Run in this folder; the PNGs are kept in the sources.
set -e
S=192  # drawing size; the pictures are S/4

win7() {  # win7 <sign> <font> <out>
  convert -size ${S}x${S} radial-gradient:'#8cc8ff'-'#1555b0' -colorspace sRGB \
    \( -size ${S}x${S} xc:black -fill white -draw "circle 96,96 96,8" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -fill none -stroke '#0c3f86' -strokewidth 5 -draw "circle 96,96 96,9" \
    \( -size ${S}x${S} xc:none -stroke none -fill 'rgba(255,255,255,0.35)' -draw "ellipse 96,58 62,38 0,360" \) \
    -composite \
    -stroke none -fill white -font "$2" -pointsize 128 -gravity center -annotate +0+6 "$1" \
    -resize 48x48 -strip -depth 8 -define png:color-type=6 -define png:exclude-chunks=date,time "$3"
}

xp() {  # xp <sign> <font> <out>
  convert -size ${S}x${S} xc:none \
    -fill 'rgba(0,0,0,0.30)' -draw "ellipse 100,88 82,72 0,360" -draw "polygon 60,148 44,186 104,152" -blur 0x4 \
    -fill white -stroke '#7f8c9a' -strokewidth 4 \
    -draw "ellipse 94,82 82,72 0,360" -draw "polygon 54,138 38,178 98,146" \
    -stroke none -draw "ellipse 94,82 79,69 0,360" \
    -fill '#1d55c4' -font "$2" -pointsize 116 -gravity center -annotate -2-12 "$1" \
    -resize 48x48 -strip -depth 8 -define png:color-type=6 -define png:exclude-chunks=date,time "$3"
}

win7 i Liberation-Serif-Bold win7-information.png
win7 '?' Liberation-Sans-Bold win7-question.png
xp i Liberation-Serif-Bold xp-information.png
xp '?' Liberation-Sans-Bold xp-question.png
