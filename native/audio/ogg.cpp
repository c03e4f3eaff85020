// The Ogg Vorbis decoder: libvorbis's reference decoding sequence (page
// sync, one logical stream, three header packets, audio packets through the
// synthesis layer) cut into a state machine that stops after any step that
// lacks bytes and resumes there on the next pull.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "dogg.h"

namespace morvex {

const char kDoggPush[] = "push";
const char kDoggEnd[] = "end";
const char kDoggCorrupt[] = "Corrupt or missing data in bitstream.";
const char kDoggFirstPage[] = "Error reading first page of Ogg bitstream data.";
const char kDoggInitialHeader[] = "Error reading initial header packet.";
const char kDoggNotVorbis[] = "This Ogg bitstream does not contain Vorbis audio data.";
const char kDoggSecondaryHeader[] = "Corrupt secondary header.";
const char kDoggPlaybackInit[] = "Corrupt header during playback initialization.";

namespace {

int fail(dogg *d, const char *msg) {
  d->err = msg;
  return 0;
}

// Releases the logical stream and the header records, if a first page set
// them up.
void clear_stream(dogg *d) {
  if (!d->stream_inited) return;
  ogg_stream_clear(&d->os);
  vorbis_comment_clear(&d->vc);
  vorbis_info_clear(&d->vi);
  d->stream_inited = 0;
}

// Step 2: the first page starts the logical stream and carries the
// identification header.
bool start_stream(dogg *d) {
  clear_stream(d);  // an earlier first page that failed
  ogg_stream_init(&d->os, ogg_page_serialno(&d->og));
  vorbis_info_init(&d->vi);
  vorbis_comment_init(&d->vc);
  d->stream_inited = 1;
  if (ogg_stream_pagein(&d->os, &d->og) < 0) return fail(d, kDoggFirstPage);
  if (ogg_stream_packetout(&d->os, &d->op) != 1) return fail(d, kDoggInitialHeader);
  if (vorbis_synthesis_headerin(&d->vi, &d->vc, &d->op) < 0) return fail(d, kDoggNotVorbis);
  d->stream_started = 1;
  return true;
}

// Step 3: the comment and setup headers, which may span pages.  Returns
// true once both are read.
bool read_secondary_headers(dogg *d) {
  ogg_stream_pagein(&d->os, &d->og);
  while (d->headers_read < 2) {
    int r = ogg_stream_packetout(&d->os, &d->op);
    if (r == 0) return fail(d, kDoggPush);
    if (r < 0 || vorbis_synthesis_headerin(&d->vi, &d->vc, &d->op) < 0)
      return fail(d, kDoggSecondaryHeader);
    ++d->headers_read;
  }
  return true;
}

// Step 4: the synthesis state, once the headers are known.
bool start_synthesis(dogg *d) {
  int channels = d->vi.channels;
  d->frame_limit = channels > 0 ? kDoggMaxSamples / channels : 0;
  if (d->frame_limit < 1) return fail(d, kDoggPlaybackInit);
  if (vorbis_synthesis_init(&d->vd, &d->vi) != 0) {
    // libvorbis keeps the codebooks it had begun to build in vi; a second
    // init would take them as finished and decode with empty books.
    d->synthesis_failed = 1;
    return fail(d, kDoggPlaybackInit);
  }
  d->synthesis_ready = 1;
  return true;
}

// Step 9: up to frame_limit frames out of the synthesis state.
int take_samples(dogg *d, float **pcm, int avail) {
  int n = avail < d->frame_limit ? avail : d->frame_limit;
  int channels = d->vi.channels;
  int16_t *out = d->samples;
  if (channels == 2) {
    const float *l = pcm[0], *r = pcm[1];
    for (int k = 0; k < n; ++k) {
      out[2 * k] = dogg_sample(l[k]);
      out[2 * k + 1] = dogg_sample(r[k]);
    }
  } else {
    for (int c = 0; c < channels; ++c) {
      const float *in = pcm[c];
      for (int k = 0; k < n; ++k) out[k * channels + c] = dogg_sample(in[k]);
    }
  }
  vorbis_synthesis_read(&d->vd, n);
  if (d->page_eos) d->err = kDoggEnd;
  return n * channels;
}

}  // namespace

dogg *dogg_create() { return static_cast<dogg *>(calloc(1, sizeof(dogg))); }

void dogg_destroy(dogg *d) {
  if (!d) return;
  dogg_close(d);
  free(d);
}

void dogg_open(dogg *d) {
  dogg_close(d);
  memset(d, 0, sizeof *d);
  ogg_sync_init(&d->oy);
  d->open = 1;
}

void dogg_close(dogg *d) {
  if (!d->open) return;
  if (d->block_ready) vorbis_block_clear(&d->vb);
  if (d->synthesis_ready) vorbis_dsp_clear(&d->vd);
  clear_stream(d);
  ogg_sync_clear(&d->oy);
  d->open = 0;
  d->stream_started = 0;
  d->synthesis_ready = 0;
  d->block_ready = 0;
  d->page_in_stream = 0;
  d->headers_read = 0;
  d->synthesis_failed = 0;
}

bool dogg_push(dogg *d, const void *bytes, size_t size) {
  if (!d->open) return false;
  d->err = nullptr;
  if (size == 0) return true;
  // libogg keeps its buffer size in an int and, past that, drops what it
  // holds; refuse such a push whole instead.
  int64_t kept = static_cast<int64_t>(d->oy.fill) - d->oy.returned;
  if (size > static_cast<size_t>(INT_MAX - 8192 - kept)) return false;
  char *buf = ogg_sync_buffer(&d->oy, static_cast<long>(size));
  if (!buf) return false;
  memcpy(buf, bytes, size);
  ogg_sync_wrote(&d->oy, static_cast<long>(size));
  return true;
}

int dogg_pull(dogg *d) {
  if (!d->open) return 0;
  if (d->synthesis_failed) return fail(d, kDoggPlaybackInit);
  for (;;) {
    // Step 1: the next page, unless the current one still has packets.
    if (!d->page_in_stream) {
      int r = ogg_sync_pageout(&d->oy, &d->og);
      if (r < 0) return fail(d, kDoggCorrupt);
      if (r == 0) return fail(d, kDoggPush);
    }
    if (!d->stream_started) {
      if (!start_stream(d)) return 0;
      continue;
    }
    if (d->headers_read < 2 && !read_secondary_headers(d)) return 0;
    if (!d->synthesis_ready) {
      if (!start_synthesis(d)) return 0;
      continue;  // audio begins on the next page
    }
    break;
  }
  if (!d->block_ready) {
    vorbis_block_init(&d->vd, &d->vb);
    d->block_ready = 1;
  }
  if (!d->page_in_stream) {
    // A page of another logical stream (a chained file) is refused and
    // ignored: only the first stream plays.
    ogg_stream_pagein(&d->os, &d->og);
    d->page_eos = ogg_page_eos(&d->og);
    d->page_in_stream = 1;
  }
  float **pcm;
  for (;;) {
    int avail = vorbis_synthesis_pcmout(&d->vd, &pcm);
    if (avail > 0) return take_samples(d, pcm, avail);
    int r = ogg_stream_packetout(&d->os, &d->op);
    if (r == 0) {
      d->page_in_stream = 0;
      return fail(d, kDoggPush);
    }
    if (r < 0) continue;  // a gap in the packet sequence
    if (vorbis_synthesis(&d->vb, &d->op) == 0) vorbis_synthesis_blockin(&d->vd, &d->vb);
  }
}

}  // namespace morvex
