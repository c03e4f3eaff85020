// Speech synthesis with flite's cmu_us_slt voice: one voice for the whole
// process, set up once from the voice model files.  No Lua here.
//
// Nothing is locked: set-up, voice settings and synthesis must run on one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex {
namespace speak {

// The voice's output rate in samples per second.
constexpr int kSampleRate = 16000;

bool is_set_up();

// The shape of the voice's first model-vector set: values per vector and
// frames (vectors the voice reads).
size_t model_channels();
size_t model_frames();

// Installs the table of model vectors read from the voice model files
// (model.h) into the voice, starts flite and registers the voice.  The
// voice then reads the vectors in place from `data`, which must stay alive
// and unchanged for the rest of the process (or until copy_model_data).  Returns null on success, or
// a message (in a static buffer) when the files do not fit the voice, in
// which case nothing changed.  Once set up, later calls change nothing and
// return null.
const char *setup(const void *data, size_t data_size, const void *idx, size_t idx_size);

// Gives the voice a copy of its model data of its own, for when the bytes
// given to setup are about to be released.  Does nothing before set-up or
// once done.
void copy_model_data();

// Pitch target mean and spread in Hz, and the duration stretch (1 is
// normal speed, larger is slower).  They apply to every later synthesis.
void set_voice(float mean, float stddev, float stretch);

// The most punctuation marks in a row that reach flite.  Its tokenizer keeps
// the punctuation that ends a token in a buffer that it grows by a fifth,
// once, however long the run it must hold: a token ending in more than about
// 300 marks writes past that buffer.
constexpr size_t kMostPunctuation = 200;

// `text` as it is handed to flite: every run of ASCII punctuation longer
// than kMostPunctuation cut to that many marks (punctuation is not spoken,
// so the line sounds the same).
std::string flite_text(const char *text);

// Synthesizes `text` into 16-bit mono samples at kSampleRate as flite makes
// them.  False when flite made no wave (or failed).  Needs set-up.
bool synthesize(const char *text, std::vector<int16_t> *out);

// Three times louder, clipped to -32767..32767.
void amplify(int16_t *samples, size_t n);

// The first sample louder than 1024 (either sign), or n when none is.
size_t first_loud(const int16_t *samples, size_t n);

// The line as the system plays it: synthesized, amplified, with its leading
// near-silence cut off; a line with no loud sample is one zero sample.
bool speak(const char *text, std::vector<int16_t> *out);

}  // namespace speak
}  // namespace morvex
