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

// How the receiver is set up for a case.
enum class Setup {
  kDefault,
  kAfc16,    // the bit clock corrects twice as fast
  kFullFan,  // 8 pairs 30 Hz apart, all four emphasis variants, "SINGLE"
  kFullFanFastPairs,  // and the additional receivers' bit clocks at AFC 16
};

struct CorpusCase {
  const char* File;  // below the recordings folder, without ".wav"
  int ModemType = 1;
  Setup How = Setup::kDefault;
  bool Found = true;  // false: the peers' frames are out of reach, for the reason given
  // false: a recording whose licence does not let the project carry it, found only in the shared
  // corpus beside a checkout (tests/data/recordings/README.md says why).
  bool InProject = true;
};

const char* SetupName(Setup how) {
  switch (how) {
    case Setup::kDefault:
      return "";
    case Setup::kAfc16:
      return "_AFC16";
    case Setup::kFullFan:
      return "_full_fan";
    case Setup::kFullFanFastPairs:
      return "_full_fan_pairs_AFC16";
  }
  return "";
}

void PrintTo(const CorpusCase& c, std::ostream* out) {
  *out << c.File << SetupName(c.How);
}

Settings CaseSettings(const CorpusCase& c) {
  Settings settings = test::ModemSettings(c.ModemType);
  ChannelSettings& channel = settings.Channel[1];
  if (c.How == Setup::kAfc16) settings.AFC = 16;
  if (c.How == Setup::kFullFan || c.How == Setup::kFullFanFastPairs) {
    channel.NRRcvrPairs = 8;
    channel.RcvrShift = 30;
    channel.PreEmphasisAll = kAllWithDeEmphasis;
    channel.BitRecovery = 1;
  }
  if (c.How == Setup::kFullFanFastPairs) settings.PairsAFC = 16;
  return settings;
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
  std::vector<std::string> ours;
  for (const ReceivedFrame& frame : test::DecodeAudioFile(CaseSettings(c), audio)) {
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
        CorpusCase{"afsk1200/microaprs_ISSpkt", 1, Setup::kDefault, true, false},
        CorpusCase{"afsk1200/microaprs_static_and_aprs"}, CorpusCase{"afsk1200/microaprs_ttwr"},
        CorpusCase{"afsk1200/satrec_swiatowid-ax25"},
        CorpusCase{"synthetic/radiocore_ax25_bell202_1200bd_supervisory", 1, Setup::kDefault, true, false},
        CorpusCase{"synthetic/pymodem_afsk_300_ax25_noise", 0},
        // AO-27 sends 22-byte frames after runs of flags. Over the flags the energy profile
        // of the bit is flat but for a dip at the tone changes, and the energy-peak clock may
        // settle with that dip mid-bit: the peak then flips between the first and the last
        // position of the bit and the corrections cancel, while the bits are taken now from
        // one bit, now from the next. At the default correction (AFC 32) it is not out of it
        // by the end of these short frames, and the first frame fails from byte 16 on. A
        // faster correction (AFC 16) decodes both frames atest found (and a third one); so
        // does the full fan when its additional receivers correct at AFC 16 (PairsAFC) while
        // the main receiver keeps AFC 32.
        CorpusCase{"afsk1200/satrec_ao27", 1, Setup::kDefault, false},
        CorpusCase{"afsk1200/satrec_ao27", 1, Setup::kAfc16},
        CorpusCase{"afsk1200/satrec_ao27", 1, Setup::kFullFan, false},
        CorpusCase{"afsk1200/satrec_ao27", 1, Setup::kFullFanFastPairs},
        // TANUSHA-3 received in PM mode: the tones come out integrated and about 8 dB below an
        // unmodulated carrier at 2400 Hz, which the pre-emphasis variants raise further. With
        // the main receiver alone nothing decodes, with any emphasis variant. The
        // de-emphasis variant, which lowers 2400 Hz against 1200 Hz, decodes it in the
        // receivers 20 to 50 Hz above the centre: the full fan hears it.
        CorpusCase{"afsk1200/satrec_tanusha3_pm", 1, Setup::kDefault, false},
        CorpusCase{"afsk1200/satrec_tanusha3_pm", 1, Setup::kFullFan}),
    [](const auto& info) {
      std::string name = std::filesystem::path(info.param.File).stem().string();
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name + SetupName(info.param.How);
    });

}  // namespace
}  // namespace tonegate
