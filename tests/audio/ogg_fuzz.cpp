// Feeds arbitrary bytes to the Ogg Vorbis decoder in pieces whose sizes the
// input's first byte chooses, pulling between pushes, then once more in one
// piece.  Pages whose checksums the mutations broke are mended first (when
// the first byte is odd), so that the Vorbis packets inside get decoded
// rather than dropped by page sync.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dogg.h"

namespace {

void mend_checksums(std::vector<unsigned char> &bytes) {
  size_t at = 0;
  while (at + 27 <= bytes.size()) {
    unsigned char *p = bytes.data() + at;
    if (memcmp(p, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    size_t nsegs = p[26];
    if (at + 27 + nsegs > bytes.size()) return;
    size_t body = 0;
    for (size_t i = 0; i < nsegs; ++i) body += p[27 + i];
    if (at + 27 + nsegs + body > bytes.size()) return;
    ogg_page og;
    og.header = p;
    og.header_len = static_cast<long>(27 + nsegs);
    og.body = p + 27 + nsegs;
    og.body_len = static_cast<long>(body);
    ogg_page_checksum_set(&og);
    at += 27 + nsegs + body;
  }
}

void run(morvex::dogg *d, const unsigned char *data, size_t size, size_t slice) {
  morvex::dogg_open(d);
  size_t pos = 0;
  int idle = 0;
  while (idle < 4) {
    int n = morvex::dogg_pull(d);
    if (n > 0) {
      int channels = morvex::dogg_channels(d);
      if (n > morvex::kDoggMaxSamples || channels < 1 || n % channels != 0) abort();
      continue;
    }
    if (d->err != morvex::kDoggPush) ++idle;  // failures: the decoder goes on
    size_t take = size - pos < slice ? size - pos : slice;
    if (take == 0) ++idle;
    morvex::dogg_push(d, data + pos, take);
    pos += take;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t slice = 1 + data[0] * 37u;
  std::vector<unsigned char> bytes(data + 1, data + size);
  if (data[0] & 1) mend_checksums(bytes);
  morvex::dogg *d = morvex::dogg_create();
  run(d, bytes.data(), bytes.size(), slice);
  run(d, bytes.data(), bytes.size(), bytes.size() + 1);
  morvex::dogg_close(d);
  if (morvex::dogg_pull(d) != 0 || morvex::dogg_push(d, data, size)) abort();
  morvex::dogg_destroy(d);
  return 0;
}
