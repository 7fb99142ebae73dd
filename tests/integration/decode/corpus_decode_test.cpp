// Real recordings (tests/data/recordings): every frame the peer decoders found must come out of
// our receiver, byte for byte, unless the case below says precisely why not.

#include <gtest/gtest.h>

#include <filesystem>

#include "decode_support.h"
#include "hdlc_signal.h"
#include "support/recordings.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

struct CorpusCase {
  const char* File;  // below the recordings folder, without ".wav"
  int ModemType = 1;
  float AFC = 32;
  bool Found = true;  // false: the peers' frames are out of reach, for the reason given
  // false: a recording whose licence does not let the project carry it, found only in the shared
  // corpus beside a checkout (tests/data/recordings/README.md says why).
  bool InProject = true;
};

void PrintTo(const CorpusCase& c, std::ostream* out) {
  *out << c.File << ", AFC " << c.AFC;
}

class CorpusDecode : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusDecode, FindsEveryFrameThePeersFound) {
  const CorpusCase& c = GetParam();
  const std::string name = std::string(c.File) + ".wav";
  const std::filesystem::path audio = c.InProject ? test::ProjectRecordings() / name : test::Recording(name);
  if (!c.InProject && audio.empty())
    GTEST_SKIP() << name << " is not the project's to carry, and no shared corpus is here";
  const std::filesystem::path expected =
      audio.parent_path().parent_path() / "expected" / (audio.stem().string() + ".atest-hex.txt");
  ASSERT_TRUE(std::filesystem::exists(audio)) << audio;
  ASSERT_TRUE(std::filesystem::exists(expected)) << expected;

  // atest found a superset of what multimon-ng found in every file.
  const std::vector<std::string> peers = test::ParseAtestHex(test::ReadFile(expected));
  ASSERT_FALSE(peers.empty());
  Settings settings = test::ModemSettings(c.ModemType);
  settings.AFC = c.AFC;
  std::vector<std::string> ours;
  for (const ReceivedFrame& frame : test::DecodeAudioFile(settings, audio)) {
    ours.push_back(test::WithoutFcs(frame.Frame));
  }
  for (const std::string& frame : peers) {
    const bool found = std::find(ours.begin(), ours.end(), frame) != ours.end();
    EXPECT_EQ(found, c.Found) << c.File << ": frame " << (&frame - peers.data()) + 1 << " of "
                              << peers.size();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CorpusDecode,
    ::testing::Values(
        CorpusCase{"afsk1200/aprslib_144800MHz_recording"}, CorpusCase{"afsk1200/aprslib_HC12_fox_example"},
        CorpusCase{"afsk1200/microaprs_ISSpkt", 1, 32, true, false},
        CorpusCase{"afsk1200/microaprs_static_and_aprs"}, CorpusCase{"afsk1200/microaprs_ttwr"},
        CorpusCase{"afsk1200/satrec_swiatowid-ax25"},
        CorpusCase{"synthetic/radiocore_ax25_bell202_1200bd_supervisory", 1, 32, true, false},
        CorpusCase{"synthetic/pymodem_afsk_300_ax25_noise", 0},
        // AO-27 sends 22-byte frames after long runs of flags. Over the flags the
        // energy-peak clock settles at the bit edges, where the low-pass filter's
        // ringing after each change of tone makes the energy largest; at the default
        // correction (AFC 32) it has not moved to mid-bit by the end of these short
        // frames, and the first frame fails from byte 16 on. A faster correction
        // (AFC 16) decodes both frames atest found (and a third one).
        CorpusCase{"afsk1200/satrec_ao27", 1, 32, false}, CorpusCase{"afsk1200/satrec_ao27", 1, 16},
        // TANUSHA-3 received in PM mode: the tones come out integrated and about
        // 8 dB below an unmodulated carrier at 2400 Hz. The bits our slicer gives
        // over the 0.3 s preamble are mostly not flags, with or without a notch at
        // 2400 Hz, with every emphasis variant, eight receiver pairs, band-pass
        // widths 900..1400 Hz and centres 1600..1800 Hz. atest finds the frame only with its profile E;
        // its profiles A to D miss it too, as multimon-ng does.
        CorpusCase{"afsk1200/satrec_tanusha3_pm", 1, 32, false}),
    [](const auto& info) {
      std::string name = std::filesystem::path(info.param.File).stem().string();
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name + (info.param.AFC != 32 ? "_AFC16" : "");
    });

}  // namespace
}  // namespace tonegate
