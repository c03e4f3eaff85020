// RIFF WAVE reading into a sound-data record.
//
// The same chunk walk serves a file and bytes in memory: both are read
// through an Input that knows its size, so no offset or size taken from the
// file is trusted.  All positions and sizes are 64-bit; a chunk that claims
// more bytes than the input holds yields only the bytes present.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sod.h"

namespace morvex {

const char kWavOpenFailed[] = "failed to open wav file";
const char kWavNoAdpcm[] = "ADPCM not suported in wav loader";
const char kWavNoMp3[] = "MP3 not suported in wav loader";
const char kWavUnknownFormat[] = "unknown format in wav loader";
const char kWavAllocFailed[] = "failed to allocate wav data";
const char kWavShortFmt[] = "short fmt chunk in wav loader";
const char kWavBadBlockAlign[] = "bad block align in wav loader";
const char kWavTooLarge[] = "wav data too large";

namespace {

const uint16_t kTagPcm = 1;
const uint16_t kTagImaAdpcm = 0x11;
const uint16_t kTagMp3 = 0x55;

class Input {
 public:
  virtual ~Input() = default;
  virtual int64_t size() const = 0;
  // Copies up to n bytes from offset `at`; returns how many it copied.
  virtual size_t read(int64_t at, void *out, size_t n) = 0;
};

class MemoryInput : public Input {
 public:
  MemoryInput(const void *bytes, size_t size)
      : bytes_(static_cast<const uint8_t *>(bytes)), size_(static_cast<int64_t>(size)) {}
  int64_t size() const override { return size_; }
  size_t read(int64_t at, void *out, size_t n) override {
    if (at < 0 || at >= size_) return 0;
    int64_t left = size_ - at;
    if (static_cast<uint64_t>(left) < n) n = static_cast<size_t>(left);
    memcpy(out, bytes_ + at, n);
    return n;
  }

 private:
  const uint8_t *bytes_;
  int64_t size_;
};

class FileInput : public Input {
 public:
  explicit FileInput(FILE *f, int64_t size) : f_(f), size_(size) {}
  ~FileInput() override { fclose(f_); }
  int64_t size() const override { return size_; }
  size_t read(int64_t at, void *out, size_t n) override {
    if (at < 0 || at >= size_) return 0;
    if (fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0) return 0;
    return fread(out, 1, n, f_);
  }

 private:
  FILE *f_;
  int64_t size_;
};

uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t u32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// What the last "fmt " chunk said.
struct Format {
  uint16_t tag = 0;  // 0: no "fmt " chunk read yet
  int32_t fmt = 0;
  int32_t chanels = 0;
  int32_t sample_size = 0;
  int32_t freq = 0;
  uint32_t block_align = 0;
};

bool fail(sod *s, const char *msg) {
  s->err = msg;
  return false;
}

bool read_fmt(sod *s, Input &in, int64_t body, uint32_t body_size, Format *f) {
  uint8_t b[16];
  if (body_size < sizeof b || in.read(body, b, sizeof b) != sizeof b) return fail(s, kWavShortFmt);
  f->tag = u16(b);
  if (f->tag != kTagPcm) return true;
  bool mono = u16(b + 2) == 1;
  bool eight = u16(b + 14) == 8;
  f->fmt = mono ? (eight ? kSodMono8 : kSodMono16) : (eight ? kSodStereo8 : kSodStereo16);
  f->chanels = mono ? 1 : 2;
  f->sample_size = eight ? 1 : 2;
  uint32_t rate = u32(b + 4);
  f->freq = rate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(rate);
  f->block_align = u16(b + 12);
  return true;
}

bool read_data(sod *s, Input &in, int64_t body, uint32_t body_size, const Format &f) {
  switch (f.tag) {
    case kTagPcm:
      break;
    case kTagImaAdpcm:
      return fail(s, kWavNoAdpcm);
    case kTagMp3:
      return fail(s, kWavNoMp3);
    default:
      return fail(s, kWavUnknownFormat);
  }
  // Frames are counted by the block align, and the record's layout is what
  // OpenAL will read: the two must agree or the samples come out garbled.
  uint32_t frame_bytes = static_cast<uint32_t>(f.chanels * f.sample_size);
  if (f.block_align == 0 || f.block_align != frame_bytes) return fail(s, kWavBadBlockAlign);

  int64_t present = in.size() - body;
  if (present < 0) present = 0;
  if (present > body_size) present = body_size;
  int64_t frames = present / f.block_align;
  int64_t bytes = frames * frame_bytes;
  if (bytes > INT32_MAX) return fail(s, kWavTooLarge);

  free(s->data);
  s->data = nullptr;
  s->fmt = f.fmt;
  s->chanels = f.chanels;
  s->sample_size = f.sample_size;
  s->samples = 0;
  s->data_sizeof = 0;
  if (bytes > 0) {
    s->data = static_cast<uint8_t *>(calloc(1, static_cast<size_t>(bytes)));
    if (!s->data) return fail(s, kWavAllocFailed);
    // A read cut short (a file shrinking under us) leaves zeros.
    in.read(body, s->data, static_cast<size_t>(bytes));
  }
  s->samples = static_cast<int32_t>(frames);
  s->data_sizeof = static_cast<int32_t>(bytes);
  s->freq = f.freq;
  return true;
}

// The chunk walk.  `min_chunk` is how many bytes must be left from a
// chunk's start for the walk to read it.
bool load(sod *s, Input &in, int64_t min_header, int64_t min_chunk) {
  s->err = nullptr;
  if (in.size() < min_header) return true;
  uint8_t b[12];
  if (in.read(0, b, sizeof b) != sizeof b) return true;
  int64_t remaining = ((static_cast<int64_t>(u32(b + 4)) + 1) & ~int64_t{1}) - 4;
  if (remaining == 0) return true;

  Format f;
  int64_t pos = 12;
  for (;;) {
    if (in.size() - pos < min_chunk) return true;
    if (in.read(pos, b, 8) != 8) return true;
    uint32_t body_size = u32(b + 4);
    int64_t body = pos + 8;
    if (memcmp(b, "fmt ", 4) == 0) {
      if (!read_fmt(s, in, body, body_size, &f)) return false;
    } else if (memcmp(b, "data", 4) == 0) {
      if (!read_data(s, in, body, body_size, f)) return false;
    }
    int64_t step = 8 + ((static_cast<int64_t>(body_size) + 1) & ~int64_t{1});
    pos += step;
    remaining -= step;
    if (remaining == 0) return true;
  }
}

}  // namespace

bool sod_load_file(sod *s, const char *path) {
  s->err = nullptr;
  FILE *f = fopen(path, "rb");
  if (!f) return fail(s, kWavOpenFailed);
  // Only regular files: a device or pipe has no size to bound the walk.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    return fail(s, kWavOpenFailed);
  }
  FileInput in(f, static_cast<int64_t>(st.st_size));
  return load(s, in, 12, 8);
}

bool sod_load_data(sod *s, const void *bytes, size_t size) {
  MemoryInput in(bytes, size);
  return load(s, in, 24, 12);
}

}  // namespace morvex
