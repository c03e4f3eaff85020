// The voice model checks, the gain and trim, and synthesis with the voice
// model files installed (compared with the voice as flite ships it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model.h"
#include "slt.h"
#include "speech.h"

namespace {

namespace speak = morvex::speak;

// An index of little-endian offsets, with `spare` bytes after the last one.
std::string make_index(const std::vector<uint32_t> &offsets, size_t spare = 0) {
  // Each offset is written lowest byte first by shifting, so the result doesn't depend on the
  // host's byte order: 1001 (0x3e9) becomes e9 03 00 00.
  std::string s;
  for (uint32_t v : offsets)
    for (int b = 0; b < 4; ++b) s += char((v >> (8 * b)) & 0xff);
  return s + std::string(spare, '\0');
}

struct ModelCase {
  const char *name;
  std::vector<uint32_t> offsets;
  size_t spare;
  const char *error;  // a part of the message, or null when the model fits
};

// Three frames of two values (4 bytes each) over 12 bytes of data.
TEST(VoiceModel, ChecksIndexAgainstFramesAndData) {
  const ModelCase cases[] = {
      {"one vector per frame", {0, 4, 8}, 0, nullptr},
      {"frames may share a vector", {8, 8, 8}, 0, nullptr},
      {"spare bytes after whole entries are ignored", {0, 4, 8}, 3, nullptr},
      {"bit 0 is ignored, so 9 reads as 8", {0, 4, 9}, 0, nullptr},
      {"fewer entries than frames", {0, 4}, 3, "index has 2 entries, the voice has 3 frames"},
      {"empty index", {}, 0, "index has 0 entries"},
      {"vector runs past the data", {0, 10, 4}, 0,
       "entry 2 (offset 10) runs past the 12 bytes of model data"},
      {"offset near 4 GiB does not wrap", {0, 4, 0xfffffffe}, 0, "entry 3 (offset 4294967294)"},
      {"entries beyond the frames are checked too", {0, 4, 8, 12}, 0, "entry 4 (offset 12)"},
  };
  for (const ModelCase &c : cases) {
    std::string idx = make_index(c.offsets, c.spare);
    char msg[160];
    // A vector fits when its offset, with bit 0 cleared, plus 4 is at most 12. Offset 8 ends
    // exactly at 12 and passes, while 10 would end at 14. 0xfffffffe plus 4 would wrap to 2 in 32
    // bits and look valid, so that case needs a wider sum or a subtraction.
    const char *err = speak::check_model(12, idx.data(), idx.size(), 4, 3, msg, sizeof msg);
    if (!c.error) {
      EXPECT_EQ(err, nullptr) << c.name << ": " << (err ? err : "");
    } else {
      // This has to stop the test, as strstr below can't take a null message.
      ASSERT_NE(err, nullptr) << c.name;
      EXPECT_NE(strstr(err, c.error), nullptr) << c.name << ": " << err;
    }
  }
}

TEST(VoiceModel, TableAddressesDataWithBitZeroCleared) {
  std::vector<char> data(1200);
  std::string idx = make_index({1001, 0, 3}, 2);
  // The 14 index bytes hold three whole entries and two spare bytes. fill_model_table isn't told
  // how long the table is, so the count is asserted before it writes into three slots.
  ASSERT_EQ(speak::index_entries(idx.size()), 3u);
  const uint16_t *table[3];
  speak::fill_model_table(data.data(), idx.data(), idx.size(), table);
  // The pointer types differ, so both sides are compared as plain addresses. Offset 1001 lands on
  // byte 1000 and offset 3 on byte 2.
  EXPECT_EQ(static_cast<const void *>(table[0]), data.data() + 1000);
  EXPECT_EQ(static_cast<const void *>(table[1]), data.data());
  EXPECT_EQ(static_cast<const void *>(table[2]), data.data() + 2);
}

TEST(Samples, AmplifyTriplesAndClipsSymmetrically) {
  // The values sit on both sides of the clipping point: 10922 * 3 = 32766 still fits, but 10923 *
  // 3 = 32769 becomes 32767. The negative limit is -32767, so even -32768 never yields -32768.
  const int16_t in[] = {0, 100, -100, 10922, 10923, -10922, -10923, 20000, -20000, 32767, -32768};
  const int16_t want[] = {0,      300,    -300,  32766, 32767, -32766,
                          -32767, 32767, -32767, 32767, -32767};
  std::vector<int16_t> s(std::begin(in), std::end(in));
  speak::amplify(s.data(), s.size());
  EXPECT_EQ(s, std::vector<int16_t>(std::begin(want), std::end(want)));
}

TEST(Samples, FirstLoudIsPastPlusOrMinus1024) {
  // The result is an index, and the sample count when nothing is loud: three quiet samples give 3
  // and an empty block gives 0. A value of exactly 1024 or -1024 still counts as quiet.
  struct {
    std::vector<int16_t> s;
    size_t want;
  } cases[] = {
      {{}, 0},
      {{1024, -1024, 0}, 3},
      {{0, 1025}, 1},
      {{-1025, 0}, 0},
      {{1024, -1025, 2000}, 1},
  };
  for (auto &c : cases) EXPECT_EQ(speak::first_loud(c.s.data(), c.s.size()), c.want);
}

TEST(Samples, FliteTextCutsLongPunctuationRuns) {
  // The mixed-run case below spells out its numbers and holds only while this limit is 200: 150
  // dots leave room for 50 of the 150 brackets.
  const size_t most = speak::kMostPunctuation;
  const std::string dots(1000, '.'), kept(most, '.');
  struct {
    std::string in, want;
  } cases[] = {
      {"Hello, world!", "Hello, world!"},
      {"", ""},
      {"word" + dots, "word" + kept},
      {dots + " " + dots, kept + " " + kept},
      {std::string(most, '!'), std::string(most, '!')},
      {std::string(most + 1, '?') + "x", std::string(most, '?') + "x"},
      // Mixed marks are one run; letters, digits, spaces and bytes past
      // ASCII end it.
      {std::string(150, '.') + std::string(150, ')'), std::string(150, '.') + std::string(50, ')')},
      {std::string(300, ',') + "\xc3\xa9" + std::string(300, ','),
       std::string(most, ',') + "\xc3\xa9" + std::string(most, ',')},
  };
  for (auto &c : cases) EXPECT_EQ(speak::flite_text(c.in.c_str()), c.want) << c.in.size();
}

// Synthesis ------------------------------------------------------------------

// flite draws the voice's excitation noise from the C library's rand(), so
// each synthesis here starts from the same seed to be comparable.
struct Setting {
  // Mean and standard deviation of the pitch are in Hz. Stretch multiplies the duration, so 2
  // makes a line about twice as long.
  float mean, stddev, stretch;
};

const char *const kTexts[] = {"Hello world.", "The quick brown fox jumps over the lazy dog.",
                              "It costs $3.50 on March 4th, 1984."};
const Setting kSettings[] = {{100, 10, 1}, {150, 25, 1.3f}};

// A file that can't be opened gives an empty string and no error, so callers have to check the
// size of what they get.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What the voice says with its built-in model vectors, for every text and
// setting above.  Made once, before the voice model files are installed
// (installing replaces the vectors of every voice built from the library).
const std::vector<std::vector<int16_t>> &builtin_output() {
  // The static initialiser runs on the first call alone, and later calls return the same
  // recordings. They are stored with settings in the outer loop and texts in the inner one, an
  // order that the comparison with the installed voice relies on.
  static std::vector<std::vector<int16_t>> *out = [] {
    auto *o = new std::vector<std::vector<int16_t>>;
    flite_init();
    cst_voice *v = register_cmu_us_slt(nullptr);
    for (const Setting &s : kSettings) {
      flite_feat_set_float(v->features, "int_f0_target_mean", s.mean);
      flite_feat_set_float(v->features, "int_f0_target_stddev", s.stddev);
      flite_feat_set_float(v->features, "duration_stretch", s.stretch);
      for (const char *text : kTexts) {
        srand(1);
        cst_wave *w = flite_text_to_wave(text, v);
        // The samples are copied out because the wave is deleted straight after.
        o->emplace_back(w->samples, w->samples + w->num_samples);
        delete_wave(w);
      }
    }
    return o;
  }();
  return *out;
}

// Sets the voice up from the voice model files the build wrote.
void set_up_voice() {
  // The reference has to be recorded before setup swaps the vectors; afterwards the built-in voice
  // can no longer be heard in this process.
  builtin_output();
  // Setup lasts for the whole process, so whichever test comes first does the work and the others
  // return here.
  if (speak::is_set_up()) return;
  const char *build = getenv("MORVEX_BUILD");
  ASSERT_NE(build, nullptr);
  std::string dir = std::string(build) + "/data/kvoices/cmu_us_slt/";
  // The voice reads the data in place for the rest of the process.
  static std::string *data = new std::string(read_file(dir + "model_data.bin"));
  std::string idx = read_file(dir + "model_data.idx");
  // The index must hold exactly one 4-byte offset per frame, 4 * 8873 = 35492 bytes. A missing
  // index file reads as empty and fails here.
  ASSERT_EQ(idx.size(), 4 * speak::model_frames());
  const char *err = speak::setup(data->data(), data->size(), idx.data(), idx.size());
  ASSERT_EQ(err, nullptr) << err;
  ASSERT_TRUE(speak::is_set_up());
}

// The seed is set right before synthesis, since any rand() call in between would shift the noise
// and break sample-for-sample comparisons. The three voice values are set anew on each call, so
// nothing carries over from an earlier test.
std::vector<int16_t> say(const char *text, Setting s) {
  speak::set_voice(s.mean, s.stddev, s.stretch);
  std::vector<int16_t> out;
  srand(1);
  EXPECT_TRUE(speak::synthesize(text, &out)) << text;
  return out;
}

// The refusal test below builds its inputs from these two numbers: a vector is 114 two-byte
// values, or 228 bytes.
TEST(Speech, VoiceShapeIsTheOneTheFilesDescribe) {
  EXPECT_EQ(speak::model_channels(), 114u);
  EXPECT_EQ(speak::model_frames(), 8873u);
}

TEST(Speech, BadModelIsRefusedAndChangesNothing) {
  builtin_output();
  // Once the voice is set up, setup returns null whatever it is given, so the refusals can only be
  // seen before that.
  if (speak::is_set_up()) GTEST_SKIP() << "the voice is already set up";
  std::string data(114 * 2, '\0');
  std::string short_idx = make_index(std::vector<uint32_t>(8872, 0));
  // The data is one vector long, so offset 2 makes each entry end at byte 230 of 228. The other
  // index has valid offsets but is one entry short.
  std::string past_idx = make_index(std::vector<uint32_t>(8873, 2));
  EXPECT_NE(speak::setup(data.data(), data.size(), short_idx.data(), short_idx.size()), nullptr);
  EXPECT_NE(speak::setup(data.data(), data.size(), past_idx.data(), past_idx.size()), nullptr);
  EXPECT_FALSE(speak::is_set_up());
}

TEST(Speech, InstalledTableSpeaksAsTheBuiltInVoice) {
  set_up_voice();
  // k follows the order in which builtin_output stored its recordings, so the two loops must stay
  // nested the same way there and here.
  size_t k = 0;
  for (const Setting &s : kSettings)
    for (const char *text : kTexts) {
      std::vector<int16_t> got = say(text, s);
      EXPECT_FALSE(got.empty());
      EXPECT_TRUE(got == builtin_output()[k]) << text << " at mean " << s.mean;
      ++k;
    }
}

TEST(Speech, SecondSetupChangesNothing) {
  set_up_voice();
  std::vector<int16_t> before = say(kTexts[0], kSettings[0]);
  // Sixteen bytes make only 4 entries, far from 8873, so a first setup would refuse this. A null
  // result therefore shows that the arguments were not used.
  std::string junk(16, '\x7f');
  EXPECT_EQ(speak::setup(junk.data(), junk.size(), junk.data(), junk.size()), nullptr);
  EXPECT_TRUE(say(kTexts[0], kSettings[0]) == before);
}

// Pitch estimates (Hz) of the voiced 40 ms frames of a line: the lag of
// the strongest normalised autocorrelation between 60 and 400 Hz.
std::vector<double> pitch_track(const std::vector<int16_t> &s) {
  // At 16000 samples a second, 640 samples are 40 ms and frames start every 20 ms. The lags then
  // run from 40 (400 Hz) to 266 (about 60 Hz).
  const size_t frame = 640, hop = 320;
  const size_t min_lag = speak::kSampleRate / 400, max_lag = speak::kSampleRate / 60;
  double loudest = 0;
  std::vector<double> energy;
  // The correlation reads up to max_lag samples beyond the frame, so the last frames without that
  // room are left out. Input too short for one frame gives an empty track.
  for (size_t at = 0; at + frame + max_lag <= s.size(); at += hop) {
    double e = 0;
    for (size_t i = 0; i < frame; ++i) e += double(s[at + i]) * s[at + i];
    energy.push_back(e);
    loudest = std::max(loudest, e);
  }
  std::vector<double> track;
  for (size_t f = 0; f < energy.size(); ++f) {
    // Frames with under a tenth of the loudest frame's energy are treated as pauses.
    if (energy[f] < 0.1 * loudest) continue;
    const int16_t *x = s.data() + f * hop;
    double best = 0;
    size_t best_lag = 0;
    for (size_t lag = min_lag; lag <= max_lag; ++lag) {
      double xy = 0, yy = 0;
      for (size_t i = 0; i < frame; ++i) {
        xy += double(x[i]) * x[i + lag];
        yy += double(x[i + lag]) * x[i + lag];
      }
      // Dividing by both energies keeps loudness out of the score. The added 1 avoids 0 / 0 in
      // all-zero input, where no frame is skipped above because 0 is not below 0.
      double r = xy / std::sqrt(energy[f] * yy + 1);
      if (r > best) best = r, best_lag = lag;
    }
    // A weak peak means the frame is not periodic enough to have a pitch. The test also ensures
    // that best_lag was set and is not zero. A lag of 160 gives 100 Hz.
    if (best > 0.6) track.push_back(double(speak::kSampleRate) / best_lag);
  }
  // Sorting loses the time order, but quantile needs sorted input.
  std::sort(track.begin(), track.end());
  return track;
}

double quantile(const std::vector<double> &sorted, double q) {
  // The position is rounded down: with 22 values, q = 0.5 gives 10.5 and picks index 10. The empty
  // case is handled first because size() - 1 would wrap.
  return sorted.empty() ? 0 : sorted[size_t(q * (sorted.size() - 1))];
}

const char kLine[] = "Hello there, this is a longer line of speech for measuring the voice.";

TEST(Speech, PitchMeanMovesThePitch) {
  set_up_voice();
  for (float mean : {100.0f, 140.0f, 200.0f}) {
    std::vector<double> track = pitch_track(say(kLine, {mean, 10, 1}));
    ASSERT_GT(track.size(), 20u) << mean;
    // The tolerance grows with the mean: 85 to 115 Hz at 100, and 170 to 230 Hz at 200.
    EXPECT_NEAR(quantile(track, 0.5), mean, 0.15 * mean) << "median pitch at mean " << mean;
  }
}

TEST(Speech, PitchSpreadWidensThePitchRange) {
  set_up_voice();
  std::vector<double> flat = pitch_track(say(kLine, {150, 0, 1}));
  std::vector<double> wide = pitch_track(say(kLine, {150, 40, 1}));
  // The span from the 10th to the 90th percentile keeps a few misjudged frames from deciding the
  // result.
  double flat_range = quantile(flat, 0.9) - quantile(flat, 0.1);
  double wide_range = quantile(wide, 0.9) - quantile(wide, 0.1);
  EXPECT_LT(flat_range, 15) << "range with no spread";
  // With a flat range of 10 Hz, the wide one must exceed 50 Hz. The constant 20 still demands real
  // movement when the flat range is 0.
  EXPECT_GT(wide_range, 3 * flat_range + 20) << "range with a spread of 40 Hz";
}

TEST(Speech, StretchSlowsTheLineDown) {
  set_up_voice();
  // Both lengths are sample counts at the same rate, so their ratio is the change in duration. It
  // may lie between 1.75 and 2.25 for a stretch of 2, and between 0.4 and 0.6 for 0.5.
  double normal = double(say(kLine, {100, 10, 1}).size());
  EXPECT_NEAR(say(kLine, {100, 10, 2}).size() / normal, 2.0, 0.25);
  EXPECT_NEAR(say(kLine, {100, 10, 0.5f}).size() / normal, 0.5, 0.1);
}

// flite's tokenizer would write past its punctuation buffer for these.
TEST(Speech, LongPunctuationRunsSpeak) {
  set_up_voice();
  // The voice settings persist between tests, so they are set here to keep the result independent
  // of test order.
  speak::set_voice(100, 10, 1);
  for (const std::string &text : {"word" + std::string(1000, '.'), std::string(5000, '!'),
                                  "a " + std::string(400, '?') + " b"}) {
    std::vector<int16_t> out;
    EXPECT_TRUE(speak::speak(text.c_str(), &out)) << text.size();
  }
}

TEST(Speech, SilentLineIsOneZeroSample) {
  set_up_voice();
  speak::set_voice(100, 10, 1);
  for (const char *text : {"", " ", "\n\t"}) {
    std::vector<int16_t> out;
    // Having nothing to say counts as success, and the caller still gets a sample to play.
    ASSERT_TRUE(speak::speak(text, &out)) << '"' << text << '"';
    EXPECT_EQ(out, std::vector<int16_t>(1, 0)) << '"' << text << '"';
  }
}

}  // namespace
