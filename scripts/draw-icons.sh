#!/bin/sh
# Draws the icons shipped in data/icons/ (ImageMagick). They are committed;
# run this only to change them.
set -eu
cd "$(dirname "$0")/../data/icons"

tile='fill #1e2a3a roundrectangle 2,2 61,61 12,12'
down_on='#4fa3ff'; up_on='#ff6b5b'; off='#5a6472'
arrows() {  # $1 colour of the download arrow, $2 of the upload arrow
  echo "fill $1 polygon 10,30 30,30 20,54  fill $1 rectangle 16,10 24,31" \
       "fill $2 polygon 34,34 54,34 44,10  fill $2 rectangle 40,33 48,54"
}
draw() { convert -size 64x64 xc:none -draw "$tile" -draw "$2" "$1"; }
draw tray-idle.png "$(arrows $off $off)"
draw tray-receive.png "$(arrows $down_on $off)"
draw tray-transmit.png "$(arrows $off $up_on)"
draw tray-transmit-receive.png "$(arrows $down_on $up_on)"

# Page icons: light glyphs, readable on light and dark tab bars alike.
page() { convert -size 48x48 xc:none -stroke '#3465a4' -strokewidth 3 -fill none -draw "$2" "$1"; }
page page-live.png "polyline 4,40 12,30 18,34 26,14 32,26 38,20 44,8"
page page-interfaces.png "rectangle 6,10 42,38 fill #3465a4 rectangle 14,18 34,30 fill none line 16,38 16,44 line 32,38 32,44"
page page-options.png "line 6,12 42,12 line 6,24 42,24 line 6,36 42,36 fill #3465a4 circle 16,12 16,17 circle 32,24 32,29 circle 22,36 22,41"
page page-statistics.png "fill #3465a4 rectangle 8,26 16,42 rectangle 20,14 28,42 rectangle 32,20 40,42 fill none line 4,44 44,44"
page page-reports.png "polygon 10,4 30,4 38,12 38,44 10,44 line 16,18 32,18 line 16,26 32,26 line 16,34 28,34"
page page-database.png "ellipse 24,10 16,5 0,360 line 8,10 8,38 line 40,10 40,38 ellipse 24,38 16,5 0,180 ellipse 24,24 16,5 0,180"
page page-cases.png "fill #3465a4 polygon 28,4 10,28 22,28 18,44 38,18 26,18 30,4"

# The program icon in the sizes of the hicolor theme, installed by `cmake --install`.
for size in 16 24 32 48 64 128 256; do
  convert ../quorvel.png -resize ${size}x${size} ../../dist/icons/quorvel-$size.png
done
