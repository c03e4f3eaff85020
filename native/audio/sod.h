// Sound data: one sound as raw PCM in a form OpenAL takes directly (a format
// code, the sample bytes, their size and the sample rate), and the WAV reader
// that fills it from a file or from bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvex {

// OpenAL's format codes for the four PCM layouts the reader produces.
enum : int32_t {
  kSodMono8 = 0x1100,
  kSodMono16 = 0x1101,
  kSodStereo8 = 0x1102,
  kSodStereo16 = 0x1103,
};

// A new record is all zero.  The record owns `data`.
struct sod {
  int32_t fmt;          // OpenAL format code; 0 while nothing is loaded
  int32_t sample_size;  // bytes per sample of one channel (1 or 2)
  int32_t samples;      // sample frames
  int32_t chanels;      // 1 or 2
  uint8_t *data;        // data_sizeof bytes, or null
  int32_t data_sizeof;  // samples * chanels * sample_size
  int32_t freq;         // sample rate in Hz
  const char *err;      // fixed message of the last failed load, or null
};

// The reader's messages (kept in `err`, never freed).
extern const char kWavOpenFailed[];
extern const char kWavNoAdpcm[];
extern const char kWavNoMp3[];
extern const char kWavUnknownFormat[];
extern const char kWavAllocFailed[];
extern const char kWavShortFmt[];
extern const char kWavBadBlockAlign[];
extern const char kWavTooLarge[];

// A new empty record, or null when it cannot be allocated.
sod *sod_create();

// Releases the record and its bytes (null is ignored).
void sod_destroy(sod *s);

// Loads the RIFF WAVE file at `path`.  Returns true on success; on failure
// sets s->err and returns false.  A file that holds no sample chunk loads
// nothing and succeeds.
bool sod_load_file(sod *s, const char *path);

// As sod_load_file, from `size` bytes at `bytes`.
bool sod_load_data(sod *s, const void *bytes, size_t size);

}  // namespace morvex
