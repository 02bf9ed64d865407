#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/: small RADIANCE pictures, PFM files, XMP packets and
# segments, Exif payloads and VIEW= lines written byte by byte, and small JPEG, PNM and BMP files made
# with cjpeg and ImageMagick from a generated picture. (The OpenEXR
# seeds are written by fuzz/exr_seeds.cpp when the fuzz tests run.)
set -euo pipefail
cd "$(dirname "$0")"
rm -rf corpus && mkdir -p corpus/radiance corpus/jpeg corpus/pfm corpus/xmp corpus/gpano corpus/exif corpus/radiance_view \
    corpus/pnm corpus/bmp corpus/live_packet
hdr=corpus/radiance
jpg=corpus/jpeg

header() { printf '#?RADIANCE\n# seed\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1\n\n-Y %d +X %d\n' "$1" "$2"; }
# A 8 x 2 run-length picture: a run and literal stretches per channel.
{ header 2 8
  for y in 0 1; do
    printf '\x02\x02\x00\x08'
    printf '\x84\x10\x04\x20\x21\x22\x23'       # red: run of 4, literal of 4
    printf '\x88\x40'                           # green: run of 8
    printf '\x08\x01\x02\x03\x04\x05\x06\x07\x08' # blue: literal of 8
    printf '\x88\x81'                           # exponent: run of 8
  done; } > $hdr/rle_8x2.hdr
# A 130 x 1 line: a literal of 128 (k = 128) and runs of one (k = 129).
{ header 1 130
  printf '\x02\x02\x00\x82'
  printf '\x80'; for i in $(seq 0 127); do printf "\\x$(printf %02x $i)"; done; printf '\x81\x05\x81\x06'
  printf '\xff\x10\x83\x11'; printf '\xff\x20\x83\x21'; printf '\xff\x80\x83\x81'; } > $hdr/rle_130x1.hdr
# A 16 x 8 run-length picture: the first scanlines have enough bytes after them for the SIMD decoders.
{ header 8 16
  for y in 0 1 2 3 4 5 6 7; do
    printf '\x02\x02\x00\x10'
    printf '\x85\x30\x0b\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b' # red: run of 5, literal of 11
    printf '\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x20' # green: literal of 16
    printf '\x88\x40\x88\x41'                 # blue: two runs of 8
    printf '\x90\x82'                         # exponent: run of 16
  done; } > $hdr/rle_16x8.hdr
# Flat pixels: width below 8, no FORMAT line, and an exact W x H x 4 section.
{ header 2 4; head -c 32 /dev/zero | tr '\0' '\200'; } > $hdr/flat_4x2.hdr
{ printf '#?RGBE\n\n-Y 1 +X 8\n'; head -c 32 /dev/zero | tr '\0' '\177'; } > $hdr/noformat_8x1.hdr
{ header 1 8; printf '\x02\x02\x00\x08'; head -c 28 /dev/zero | tr '\0' '\201'; } > $hdr/exact_8x1.hdr
printf '#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 1 +X 8\r\n' > $hdr/carriage_returns.hdr

# PFM: colour little-endian, colour big-endian, grey, each 3 x 2 with rows bottom to top.
pfm=corpus/pfm
floats() { for bits in "$@"; do printf "\\x${bits:0:2}\\x${bits:2:2}\\x${bits:4:2}\\x${bits:6:2}"; done; }
{ printf 'PF\n3 2\n-1.0\n'; floats 0000803f 00000040 00008040 0000003f 0000c07f 000080ff 00000000 0000807f 9a99193e \
    00002041 00000080 cdcccc3d 0000803f 0000803f 0000803f 00000043 00008043 0000c043; } > $pfm/colour_le.pfm
{ printf 'PF\n3 2\n1.0\n'; floats 3f800000 40000000 40800000 3f000000 7fc00000 ff800000 00000000 7f800000 3e19999a \
    41200000 80000000 3dcccccd 3f800000 3f800000 3f800000 43000000 43800000 43c00000; } > $pfm/colour_be.pfm
{ printf 'Pf\n3 2\n-0.5\n'; floats 0000803f 00000040 00008040 0000003f 0000c07f 000080ff; } > $pfm/grey.pfm
printf 'Pf 1 1 -1 \x00\x00\x80\x3f' > $pfm/one_line_header.pfm

# XMP: a GPano packet (attributes and elements), and for the collector two bytes of image size (64 x 32)
# followed by APP1 payloads, each after its 16-bit big-endian length: the standard packet naming an
# extended one, then the extended packet in two chunks.
be16() { printf "\\x$(printf %02x $(($1 >> 8)))\\x$(printf %02x $(($1 & 255)))"; }
be32() { be16 $(($1 >> 16)); be16 $(($1 & 65535)); }
gpano='xmlns:GPano="http://ns.google.com/photos/1.0/panorama/"'
area='GPano:ProjectionType="equirectangular" GPano:FullPanoWidthPixels="4000" GPano:FullPanoHeightPixels="2000"
 GPano:CroppedAreaImageWidthPixels="4000" GPano:CroppedAreaImageHeightPixels="2000" GPano:CroppedAreaLeftPixels="0"'
packet() { printf '<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           printf '<rdf:Description %s %s>%s</rdf:Description></rdf:RDF></x:xmpmeta>' "$1" "$2" "$3"; }
packet "$gpano" "$area" '<GPano:CroppedAreaTopPixels>0</GPano:CroppedAreaTopPixels><GPano:PosePitchDegrees>4.5</GPano:PosePitchDegrees>' \
    > corpus/gpano/area.xmp
guid=0123456789ABCDEF0123456789ABCDEF
standard=$(packet 'xmlns:xmpNote="http://ns.adobe.com/xmp/note/"' "xmpNote:HasExtendedXMP=\"$guid\"" '')
extended=$(packet "$gpano" "$area GPano:CroppedAreaTopPixels=\"0\"" '')
half=$((${#extended} / 2))
{ printf '\x3f\x1f'
  be16 $((29 + ${#standard})); printf 'http://ns.adobe.com/xap/1.0/\0%s' "$standard"
  for offset in 0 $half; do
      chunk=${extended:$offset:$half}; [ "$offset" -eq 0 ] || chunk=${extended:$offset}
      be16 $((35 + 40 + ${#chunk})); printf 'http://ns.adobe.com/xmp/extension/\0%s' "$guid"
      be32 ${#extended}; be32 "$offset"; printf '%s' "$chunk"
  done; } > corpus/xmp/extended.bin

# Exif payloads: one directory entry, the orientation 6, in both byte orders.
printf 'Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0' > corpus/exif/little.bin
printf 'Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0' > corpus/exif/big.bin

# VIEW= lines as renderers write them.
printf -- '-vta -vp 0 0 0 -vd 0 1 0 -vu 0 0 1 -vh 360 -vv 360 -vo 0 -va 0 -vs 0 -vl 0\n-vtv -vh 45.5 -vv -vh 3.6e2\n' \
    > corpus/radiance_view/views.txt

picture=$(mktemp --suffix=.ppm)
trap 'rm -f "$picture"' EXIT
convert -size 24x16 gradient:red-blue -fill yellow -draw 'rectangle 4,4 10,10' "$picture"
cjpeg -quality 80 "$picture" > $jpg/baseline.jpg
cjpeg -progressive "$picture" > $jpg/progressive.jpg
cjpeg -grayscale "$picture" > $jpg/grayscale.jpg
cjpeg -restart 1 -sample 1x1 "$picture" > $jpg/restart_444.jpg
cjpeg -arithmetic "$picture" > $jpg/arithmetic.jpg
convert "$picture" -colorspace CMYK $jpg/cmyk.jpg

# PNM: every type, plain and binary, and 16-bit samples.
pnm=corpus/pnm
convert "$picture" -monochrome -compress none pbm:$pnm/plain.pbm
convert "$picture" -colorspace gray -depth 8 -compress none pgm:$pnm/plain.pgm
convert "$picture" -depth 8 -compress none ppm:$pnm/plain.ppm
convert "$picture" -monochrome pbm:$pnm/binary.pbm
convert "$picture" -colorspace gray -depth 8 pgm:$pnm/binary.pgm
convert "$picture" -depth 8 ppm:$pnm/binary.ppm
convert "$picture" -depth 16 ppm:$pnm/binary16.ppm
# BMP: 24-bit with the newest header and the 40-byte one, a palette of 16 and 2 colours, 32-bit.
bmp=corpus/bmp
convert "$picture" bmp:$bmp/rgb24.bmp
convert "$picture" bmp3:$bmp/rgb24_v3.bmp
convert "$picture" -colors 16 -type palette -compress none bmp3:$bmp/palette4.bmp
convert "$picture" -monochrome bmp3:$bmp/mono.bmp
convert "$picture" -alpha set -define bmp:format=bmp4 bmp:$bmp/rgba32.bmp
ls -l corpus/*

# Live channel streams: a packet's length field counts itself; strings end with a NUL byte.
live=corpus/live_packet
# Create "i" 4 x 2 with R, G, B, then a version 2 update of R over a 2 x 1 rectangle (1.0, 2.0).
{ printf '\x1a\x00\x00\x00\x04\x01\x69\x00\x04\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x52\x00\x47\x00\x42\x00'
  printf '\x26\x00\x00\x00\x05\x00\x69\x00\x01\x00\x00\x00\x52\x00\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x40'; } > $live/create_update_v2.bin
# The same image updated in version 3 (offset 0, stride 1) and version 1, then closed.
{ printf '\x1a\x00\x00\x00\x04\x01\x69\x00\x04\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x52\x00\x47\x00\x42\x00'
  printf '\x36\x00\x00\x00\x06\x00\x69\x00\x01\x00\x00\x00\x47\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x40'
  printf '\x22\x00\x00\x00\x03\x00\x69\x00\x42\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x40'
  printf '\x07\x00\x00\x00\x02\x69\x00'; } > $live/updates_v3_v1_close.bin
# Open in both versions, reload, vector graphics.
{ printf '\x11\x00\x00\x00\x00\x01\x2f\x74\x6d\x70\x2f\x61\x2e\x68\x64\x72\x00'
  printf '\x13\x00\x00\x00\x07\x00\x2f\x74\x6d\x70\x2f\x61\x2e\x68\x64\x72\x00\x59\x00'
  printf '\x08\x00\x00\x00\x01\x00\x69\x00'
  printf '\x0d\x00\x00\x00\x08\x00\x69\x00\x00\x00\x00\x00\x00'; } > $live/open_reload_graphics.bin
