#!/usr/bin/env bash
# Renders the bundle icons in icons/ from the logo ui/public/Quolla.svg with Debian tools
# (rsvg-convert from librsvg2-bin, png2icns from icnsutils). The results are committed; run this
# again only when the logo changes.
#
# icons/icon.ico holds PNG images of 32, 16, 24, 48, 64 and 256 pixels, in that order; the .ico
# container is written here directly, since no Debian tool writes PNG-compressed entries in a
# chosen order.
set -euo pipefail
cd "$(dirname "$0")/.."

logo=ui/public/Quolla.svg
out=icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # render <size> <file>
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png --output "$2" "$logo"
}

mkdir -p "$out"
render 32 "$out/32x32.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"

for size in 16 24 32 48 64 128 256 512 1024; do render "$size" "$work/$size.png"; done
png2icns "$out/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" "$work/1024.png" >/dev/null

# Little-endian integers as raw bytes.
u16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
u32() { u16 $(($1 & 65535)); u16 $((($1 >> 16) & 65535)); }

sizes=(32 16 24 48 64 256)
{
  u16 0; u16 1; u16 ${#sizes[@]}
  offset=$((6 + 16 * ${#sizes[@]}))
  for size in "${sizes[@]}"; do
    bytes=$(stat -c %s "$work/$size.png")
    dimension=$((size == 256 ? 0 : size))
    printf "\\x$(printf %02x $dimension)\\x$(printf %02x $dimension)\\x00\\x00"
    u16 1; u16 32; u32 "$bytes"; u32 "$offset"
    offset=$((offset + bytes))
  done
  for size in "${sizes[@]}"; do cat "$work/$size.png"; done
} >"$out/icon.ico"
