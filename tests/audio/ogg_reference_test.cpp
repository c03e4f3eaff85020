// The decoder's samples against a reference decode of the same file with
// libvorbisfile, converted as the decoder must convert: clamped to -1..1,
// then floor(x * 32767 + 0.5) in single precision.  Fixtures are made with
// sox and oggenc.
#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dogg.h"

namespace {

// Each fixture calls this again, which works because mkdir -p also succeeds when the directory
// exists. A failed command is only recorded, and the path is returned anyway, so the test goes on
// to fail where the file is needed.
std::string scratch() {
  const char *build = std::getenv("MORVEX_BUILD");
  std::string dir = std::string(build ? build : "/tmp") + "/tests/scratch/native.audio_ogg";
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
  return dir;
}

// Makes `name`.ogg from a sox synth of the given channels and tones.
std::string make_ogg(const std::string &name, int rate, int channels, const std::string &synth) {
  std::string dir = scratch();
  std::string raw = dir + "/" + name + ".raw", ogg = dir + "/" + name + ".ogg";
  // The raw file has no header, so oggenc must be told the same rate, channel count and 16-bit
  // width that sox wrote. sox -R repeats its random numbers, which keeps the noise fixture the
  // same from run to run.
  std::string cmd = "sox -R -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                    " -b 16 -e signed -t raw '" + raw + "' synth " + synth +
                    " && oggenc -Q -r -B 16 -C " + std::to_string(channels) + " -R " +
                    std::to_string(rate) + " -o '" + ogg + "' '" + raw + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return ogg;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Clamping first keeps the product within int16_t: -1 gives floor(-32766.5) = -32767, so -32768
// never arises for a number. Halves round upwards: 0.5 gives 16384 but -0.5 gives -16383.
int16_t convert(float x) {
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  return static_cast<int16_t>(std::floor(x * 32767.0f + 0.5f));
}

struct Reference {
  // Interleaved: one sample of each channel for the first instant, then the next instant.
  std::vector<int16_t> samples;
  int beyond_range = 0;  // float samples outside -1..1
};

// The stream decoded by libvorbisfile.
Reference reference_decode(const std::string &path) {
  Reference ref;
  OggVorbis_File vf;
  if (ov_fopen(path.c_str(), &vf) != 0) {
    ADD_FAILURE() << "vorbisfile cannot open " << path;
    return ref;
  }
  int channels = ov_info(&vf, 0)->channels;
  for (;;) {
    float **pcm;
    int link = 0;
    // n counts samples per channel; 0 is the end and a negative value an error, and both stop the
    // loop. The channels come as separate arrays owned by vorbisfile, so they are interleaved here
    // before the next read.
    long n = ov_read_float(&vf, &pcm, 4096, &link);
    if (n <= 0) break;
    for (long k = 0; k < n; ++k) {
      for (int c = 0; c < channels; ++c) {
        float x = pcm[c][k];
        // Counted before convert, whose clamp would hide the overshoot.
        if (x > 1.0f || x < -1.0f) ++ref.beyond_range;
        ref.samples.push_back(convert(x));
      }
    }
  }
  ov_clear(&vf);
  return ref;
}

// The decoder on `bytes`, pushed in slices of `slice` bytes as it asks.
std::vector<int16_t> decode(const std::string &bytes, size_t slice) {
  std::vector<int16_t> out;
  morvex::dogg *d = morvex::dogg_create();
  morvex::dogg_open(d);
  size_t pos = 0;
  // Once the input has run out, the decoder may still hold samples, so it is pulled until eight
  // pushes in a row had nothing to give.
  for (int idle = 0; idle < 8;) {
    int n = morvex::dogg_pull(d);
    if (n > 0) {
      // n counts values over all channels, not frames.
      out.insert(out.end(), d->samples, d->samples + n);
      idle = 0;
      continue;
    }
    // No samples with kDoggPush means the decoder wants more input; any other code is a failure.
    if (d->err != morvex::kDoggPush) {
      ADD_FAILURE() << "decoder failed: " << d->err;
      break;
    }
    size_t take = std::min(slice, bytes.size() - pos);
    if (take == 0) ++idle;
    EXPECT_TRUE(morvex::dogg_push(d, bytes.data() + pos, take));
    pos += take;
  }
  morvex::dogg_destroy(d);
  return out;
}

struct Fixture {
  const char *name;
  int rate;
  int channels;
  const char *synth;
  bool clips;  // the encoded stream overshoots full scale
};

class ReferenceDecode : public ::testing::TestWithParam<Fixture> {};

TEST_P(ReferenceDecode, SamplesEqualVorbisfile) {
  const Fixture &f = GetParam();
  std::string path = make_ogg(f.name, f.rate, f.channels, f.synth);
  Reference ref = reference_decode(path);
  // Without this, two empty decodes would compare equal and pass.
  ASSERT_FALSE(ref.samples.empty());
  if (f.clips) {
    EXPECT_GT(ref.beyond_range, 0) << "the fixture should overshoot";
  }
  std::string bytes = read_file(path);
  std::vector<int16_t> whole = decode(bytes, bytes.size());
  ASSERT_EQ(whole.size(), ref.samples.size());
  for (size_t i = 0; i < whole.size(); ++i)
    ASSERT_EQ(whole[i], ref.samples[i]) << "sample " << i;
  // With 4096-byte slices, pages and packets straddle pushes, and the output must not depend on
  // where the input was cut.
  EXPECT_EQ(decode(bytes, 4096), whole);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReferenceDecode,
    ::testing::Values(Fixture{"mono", 22050, 1, "0.7 sine 440", false},
                      Fixture{"stereo", 44100, 2, "1.2 pinknoise vol 0.5", false},
                      Fixture{"loud", 44100, 2, "0.8 square 1000 square 1500", true},
                      Fixture{"six", 48000, 6, "0.4 sine 200 sine 300 sine 400 sine 500 sine 600 sine 700",
                              false}),
    [](const ::testing::TestParamInfo<Fixture> &info) { return std::string(info.param.name); });

TEST(SampleConversion, ClampsThenRounds) {
  struct Case {
    float in;
    int16_t want;
  } cases[] = {
      {0.0f, 0},         {1.0f, 32767},        {-1.0f, -32767},     {0.5f, 16384},
      {-0.5f, -16383},   {1.5f, 32767},        {-7.0f, -32767},     {1e30f, 32767},
      {-HUGE_VALF, -32767}, {HUGE_VALF, 32767}, {NAN, 0},           {1e-6f, 0},
      {-1e-4f, -3},      {0.25f, 8192},        {-0.25f, -8192},     {-2e-5f, -1},
  };
  // The small negatives tell floor from truncation: -2e-5 becomes -0.655 + 0.5 = -0.155, hence -1,
  // and -1e-4 becomes -2.78, hence -3. NaN must give 0.
  for (const Case &c : cases) EXPECT_EQ(morvex::dogg_sample(c.in), c.want) << c.in;
}

TEST(ClosedDecoder, RefusesPushAndPull) {
  morvex::dogg *d = morvex::dogg_create();
  EXPECT_FALSE(morvex::dogg_push(d, "OggS", 4));
  EXPECT_EQ(morvex::dogg_pull(d), 0);
  morvex::dogg_open(d);
  EXPECT_TRUE(morvex::dogg_push(d, "OggS", 4));
  morvex::dogg_close(d);
  EXPECT_FALSE(morvex::dogg_push(d, "OggS", 4));
  EXPECT_EQ(morvex::dogg_pull(d), 0);
  EXPECT_EQ(morvex::dogg_channels(d), 0);
  // Closing twice, and destroying after a close, must both be harmless.
  morvex::dogg_close(d);
  morvex::dogg_destroy(d);
}

}  // namespace
