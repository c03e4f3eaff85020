// A push/pull Ogg Vorbis stream decoder over libogg and libvorbis's
// low-level decoding interface.  The caller pushes compressed bytes in
// whatever pieces it has; each pull returns the next piece of decoded audio
// as interleaved signed 16-bit samples, or nothing with `err` saying why:
// "push" (more bytes are needed), or one of the decoding-failure texts.
// "end" comes with audio taken from the stream's last page.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstddef>
#include <cstdint>

namespace morvex {

// Most samples (all channels together) one pull returns.
const int kDoggMaxSamples = 4096;

// A new record is all zero (closed).
struct dogg {
  ogg_sync_state oy;
  ogg_stream_state os;
  ogg_page og;
  ogg_packet op;
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  int32_t open;
  int32_t stream_started;   // first page taken and identification header read
  int32_t synthesis_ready;  // vd initialised
  int32_t block_ready;      // vb initialised
  int32_t page_in_stream;   // og handed to os; its packets are being taken
  int32_t headers_read;     // secondary headers parsed: 0, 1 or 2
  int32_t frame_limit;      // most frames per pull
  int32_t stream_inited;    // os, vi and vc initialised (a first page was tried)
  int32_t page_eos;         // og ends the stream (og itself points into oy's
                            // buffer, which a later push may move)
  int32_t synthesis_failed; // vorbis_synthesis_init refused the headers; vi
                            // is then half set up and must not be used again
  const char *err;
  int16_t samples[kDoggMaxSamples];
};

// The decoder's texts (kept in `err`, never freed).
extern const char kDoggPush[];
extern const char kDoggEnd[];
extern const char kDoggCorrupt[];
extern const char kDoggFirstPage[];
extern const char kDoggInitialHeader[];
extern const char kDoggNotVorbis[];
extern const char kDoggSecondaryHeader[];
extern const char kDoggPlaybackInit[];

// A new closed decoder, or null when it cannot be allocated.
dogg *dogg_create();

// Closes and releases the record (null is ignored).
void dogg_destroy(dogg *d);

// Closes, resets every field and starts a new stream.
void dogg_open(dogg *d);

// Releases the library states; `err` keeps its value.  A closed decoder is
// left alone.
void dogg_close(dogg *d);

// Appends bytes for the decoder and clears `err`.  Returns false when the
// decoder is not open or the bytes cannot be buffered (nothing is added).
bool dogg_push(dogg *d, const void *bytes, size_t size);

// Decodes the next piece.  Returns the number of samples (frames times
// channels) now in d->samples, or 0 with d->err saying why.  The decoder
// must be open.
int dogg_pull(dogg *d);

// Channels and rate of the stream, 0 until the identification header is read.
inline int dogg_channels(const dogg *d) { return d->stream_started ? d->vi.channels : 0; }
inline long dogg_rate(const dogg *d) { return d->stream_started ? d->vi.rate : 0; }

// One float sample as a signed 16-bit one: clamped to -1..1, then
// floor(x * 32767 + 0.5) in single precision.  NaN becomes 0.  Written
// without branches so that the conversion loop runs at memory speed.
inline int16_t dogg_sample(float x) {
  x = x == x ? x : 0.0f;
  x = x > 1.0f ? 1.0f : x;
  x = x < -1.0f ? -1.0f : x;
  float v = x * 32767.0f + 0.5f;
  int i = static_cast<int>(v);  // toward zero; one less for negative fractions
  return static_cast<int16_t>(i - (static_cast<float>(i) > v));
}

}  // namespace morvex
