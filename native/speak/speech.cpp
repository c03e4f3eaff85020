#include "speech.h"

#include <cctype>
#include <csetjmp>
#include <cstring>

#include "model.h"
#include "slt.h"

namespace morvex {
namespace speak {
namespace {

cst_voice *voice = nullptr;

// The installed table and the model data its entries point into.
const uint16_t **table = nullptr;
size_t table_entries = 0;
const unsigned char *model_data = nullptr;
size_t model_data_size = 0;
bool model_data_copied = false;

// Runs fn() with flite's fatal errors caught (flite long-jumps to
// cst_errjmp when it is set, instead of ending the process); false when one happened.
// What flite had allocated by then is lost, but the process goes on.
template <class Fn>
bool guarded(Fn fn) {
  jmp_buf here;
  jmp_buf *outer = flite_errjmp();
  flite_errjmp() = &here;
  volatile bool ok = false;
  if (setjmp(here) == 0) {
    fn();
    ok = true;
  }
  flite_errjmp() = outer;
  return ok;
}

}  // namespace

bool is_set_up() { return voice != nullptr; }

size_t model_channels() { return size_t(slt_cg_db().num_channels[0]); }
size_t model_frames() { return size_t(slt_cg_db().num_frames[0]); }

const char *setup(const void *data, size_t data_size, const void *idx, size_t idx_size) {
  static char msg[160];
  if (voice) return nullptr;
  if (check_model(data_size, idx, idx_size, model_channels() * sizeof(uint16_t), model_frames(),
                  msg, sizeof msg))
    return msg;
  // The voice reads the table for the rest of the process: never released.
  const size_t entries = index_entries(idx_size);
  const uint16_t **installed = new const uint16_t *[entries];
  fill_model_table(data, idx, idx_size, installed);
  const unsigned short **builtin = slt_cg_db().model_vectors[0];
  slt_cg_db().model_vectors[0] = installed;
  cst_voice *v = nullptr;
  if (!guarded([&] {
        flite_init();
        v = register_cmu_us_slt(nullptr);
      }) ||
      !v) {
    slt_cg_db().model_vectors[0] = builtin;
    delete[] installed;
    return "flite could not register the cmu_us_slt voice";
  }
  voice = v;
  table = installed;
  table_entries = entries;
  model_data = static_cast<const unsigned char *>(data);
  model_data_size = data_size;
  return nullptr;
}

void copy_model_data() {
  if (!voice || model_data_copied) return;
  // Kept for the rest of the process, as the table is.
  unsigned char *copy = new unsigned char[model_data_size];
  memcpy(copy, model_data, model_data_size);
  for (size_t i = 0; i < table_entries; ++i) {
    size_t offset = size_t(reinterpret_cast<const unsigned char *>(table[i]) - model_data);
    table[i] = reinterpret_cast<const uint16_t *>(copy + offset);
  }
  model_data = copy;
  model_data_copied = true;
}

void set_voice(float mean, float stddev, float stretch) {
  flite_feat_set_float(voice->features, "int_f0_target_mean", mean);
  flite_feat_set_float(voice->features, "int_f0_target_stddev", stddev);
  flite_feat_set_float(voice->features, "duration_stretch", stretch);
}

std::string flite_text(const char *text) {
  std::string out;
  size_t run = 0;
  for (const char *p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    run = c < 128 && ispunct(c) ? run + 1 : 0;
    if (run <= kMostPunctuation) out += *p;
  }
  return out;
}

bool synthesize(const char *text, std::vector<int16_t> *out) {
  const std::string safe = flite_text(text);
  cst_wave *wave = nullptr;
  if (!guarded([&] { wave = flite_text_to_wave(safe.c_str(), voice); }) || !wave) return false;
  out->assign(wave->samples, wave->samples + wave->num_samples);
  delete_wave(wave);
  return true;
}

void amplify(int16_t *samples, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int v = 3 * int(samples[i]);
    samples[i] = int16_t(v > 32767 ? 32767 : v < -32767 ? -32767 : v);
  }
}

size_t first_loud(const int16_t *samples, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (samples[i] > 1024 || samples[i] < -1024) return i;
  return n;
}

bool speak(const char *text, std::vector<int16_t> *out) {
  if (!synthesize(text, out)) return false;
  amplify(out->data(), out->size());
  size_t start = first_loud(out->data(), out->size());
  if (start == out->size()) {
    out->assign(1, 0);
  } else {
    out->erase(out->begin(), out->begin() + start);
  }
  return true;
}

}  // namespace speak
}  // namespace morvex
