#!/bin/sh
# Makes the game's sounds with sox and oggenc:
#   bounce.wav brick.wav hard.wav gem.wav lose.wav level.wav   effects
#   music.ogg                                                   an 8-second loop
#
#   make/sounds.sh <folder>
set -e
out=${1:?usage: sounds.sh <folder>}
mkdir -p "$out"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/gembreak-sounds.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# Every effect: 22050 Hz, mono, 16 bits.
fx() {
  name=$1
  shift
  sox -q -n -r 22050 -c 1 -b 16 "$out/$name.wav" "$@"
}

fx bounce synth 0.05 sine 880 fade 0 0.05 0.04 vol 0.45
fx brick synth 0.16 pluck 659.25 fade 0 0.16 0.12 vol 0.8
fx hard synth 0.12 square 196 fade 0 0.12 0.1 vol 0.25
fx lose synth 0.7 sine 620-140 fade 0 0.7 0.35 vol 0.6
fx level synth 0.45 square 330-990 fade 0.01 0.45 0.2 vol 0.2

# The gem: three rising notes.
for n in 1046.5 1318.5 1568; do
  sox -q -n -r 22050 -c 1 -b 16 "$tmp/gem-$n.wav" synth 0.08 sine "$n" fade 0 0.08 0.03 vol 0.5
done
sox -q "$tmp/gem-1046.5.wav" "$tmp/gem-1318.5.wav" "$tmp/gem-1568.wav" "$out/gem.wav"

# The music: a plucked tune over a soft bass, 32 notes of a quarter second.
i=0
for n in E4 G4 A4 B4 D5 B4 A4 G4  E4 G4 A4 B4 E5 D5 B4 A4 \
         C4 E4 G4 A4 C5 A4 G4 E4  D4 F#4 A4 B4 D5 B4 A4 F#4; do
  i=$((i + 1))
  sox -q -n -r 22050 -c 1 -b 16 "$tmp/note-$(printf %02d $i).wav" \
    synth 0.25 pluck "$n" fade 0 0.25 0.15 vol 0.5
done
sox -q "$tmp"/note-*.wav "$tmp/tune.wav"
i=0
for n in E2 E2 C2 D2; do
  i=$((i + 1))
  sox -q -n -r 22050 -c 1 -b 16 "$tmp/bass-$i.wav" synth 2 sine "$n" fade 0.2 2 0.4 vol 0.25
done
sox -q "$tmp"/bass-*.wav "$tmp/bass.wav"
sox -q -m "$tmp/tune.wav" "$tmp/bass.wav" "$tmp/music.wav"
oggenc -Q -q 2 -o "$out/music.ogg" "$tmp/music.wav"
