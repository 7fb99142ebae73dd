// tonegate-encode as a user meets it: frames in, audio out that our receivers and the tool's own
// report agree on, its options taking effect, and its errors.

#include <gtest/gtest.h>

#include <cmath>

#include "audio_file.h"
#include "ax25/frame_text.h"
#include "decode_support.h"
#include "dsp/modulator.h"
#include "hdlc_signal.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// The encoder's path, defined by the build.
const std::string kTool = TONEGATE_ENCODE_TOOL;

test::ToolRun Encode(const std::string& arguments) {
  return test::RunTool(kTool, arguments);
}

// Keeps only the frame bytes in receive order, so tests compare sequences and ignore the labels.
std::vector<std::string> Frames(const std::vector<ReceivedFrame>& received) {
  std::vector<std::string> frames;
  for (const ReceivedFrame& r : received) frames.push_back(r.Frame);
  return frames;
}

// A line UiFrameFromLine rejects becomes an empty string, which fails the comparison in its own
// place instead of shifting the frames after it.
std::vector<std::string> FramesOfLines(const std::vector<std::string>& lines) {
  std::vector<std::string> frames;
  for (const std::string& line : lines) {
    std::string error;
    frames.push_back(UiFrameFromLine(line, error).value_or(""));
  }
  return frames;
}

// A failed read is a non-fatal failure and returns an empty AudioChannel, so callers see no
// samples.
AudioChannel ReadWav(const std::filesystem::path& path, double rate) {
  std::string error;
  std::optional<AudioChannel> audio = ReadAudioChannel(path.string(), 0, rate, error);
  EXPECT_TRUE(audio) << error;
  return audio.value_or(AudioChannel{});
}

// Frequency of the tone from its zero crossings.
double CrossingFrequency(const std::vector<float>& x, double rate) {
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1] < 0) != (x[i] < 0) ? 1 : 0;
  // A sine changes sign twice per cycle, so frequency is crossings / 2 / seconds: 1.5 s of 1200 Hz
  // gives about 3600 crossings and 1200 Hz. Zero counts as positive.
  return static_cast<double>(crossings) / 2 / (static_cast<double>(x.size()) / rate);
}

// The lines cover two digipeaters, byte escapes from 0x00 to 0xff, a digipeater marked * and a
// 200-character text.
const std::vector<std::string> kLines{
    "N0CALL-7>APRS,WIDE1-1,WIDE2-2:!4903.50N/07201.75W-hello", "N1ABC>CQ:bytes <0x00><0x7f><0xff> and ~ | }",
    "K2XYZ-15>BEACON,RELAY*,WIDE2-1:repeated by RELAY", "W3DEF>ID:" + std::string(200, 'x')};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  // Each line ends in CR LF and a blank line follows, so the encoder's input reading must accept
  // both.
  for (const std::string& line : lines) text += line + "\r\n\n";
  return text;
}

TEST(EncodeTool, SendsMonitorLinesThatOurReceiversDecodeByteForByte) {
  const test::TempDir dir("encode-tool");
  test::WriteFile(dir / "frames.txt", Joined(kLines));
  const std::string wav = (dir / "out.wav").string();
  // With -n 3 the four lines go out as two transmissions, three frames then one, and the three of
  // the first share its start time, 0.100.
  const test::ToolRun run = Encode("-n 3 --gap 100 -o " + wav + " " + (dir / "frames.txt").string());
  ASSERT_EQ(run.Status, 0) << run.Output;
  // Each frame with the start of its transmission: three in the first, one in the second.
  EXPECT_EQ(
      run.Output.rfind(
          "    0.100  " + kLines[0] + "\n    0.100  " + kLines[1] + "\n    0.100  " + kLines[2] + "\n", 0),
      0u)
      << run.Output;
  // The last frame's line comes directly before the summary, which counts frames and
  // transmissions.
  EXPECT_NE(run.Output.find("  " + kLines[3] + "\n" + wav + ": 4 frames in 2 transmissions, "),
            std::string::npos)
      << run.Output;
  EXPECT_NE(run.Output.find(" s of audio at 11025 Hz\n"), std::string::npos) << run.Output;

  // The default receiver must return exactly the frames UiFrameFromLine builds from the same
  // lines, in order.
  EXPECT_EQ(Frames(test::DecodeAudioFile(test::ModemSettings(1), wav)), FramesOfLines(kLines));
}

TEST(EncodeTool, TakesHexFramesFromStandardInputAndWritesOtherRates) {
  const test::TempDir dir("encode-tool-hex");
  const std::string frame = test::TestFrame("hex input", "APRS,N0CALL");
  std::string hex;
  // All but the last two bytes go out as hex. The decoded frame must still equal the whole frame,
  // so the encoder supplies the two bytes that WithoutFcs treats as the FCS.
  for (std::size_t i = 0; i + 2 < frame.size(); ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x ", static_cast<unsigned>(static_cast<unsigned char>(frame[i])));
    hex += byte;
  }
  test::WriteFile(dir / "frames.hex", hex + "\n");
  const std::string wav = (dir / "out.wav").string();
  // The hex comes through standard input by shell redirection, since RunTool passes shell text.
  const test::ToolRun run =
      Encode("--hex -m \"AFSK AX.25 300bd\" -r 48000 -o " + wav + " < " + (dir / "frames.hex").string());
  ASSERT_EQ(run.Status, 0) << run.Output;
  // The samples are resampled to 11025 Hz, but FileRate reports the rate the file was written at.
  EXPECT_EQ(ReadWav(wav, 11025).FileRate, 48000);
  EXPECT_EQ(Frames(test::DecodeAudioFile(test::ModemSettings(0), wav)), std::vector<std::string>{frame});
}

TEST(EncodeTool, AcceptsEveryModemType) {
  const test::TempDir dir("encode-tool-types");
  test::WriteFile(dir / "frames.txt", kLines[0] + "\n");
  for (int type = 0; type < kModemTypeCount; ++type) {
    const std::string wav = (dir / "out.wav").string();
    const std::string name = std::string(kModemTypes[static_cast<std::size_t>(type)].Name);
    // Each type must be accepted both by number and by its quoted name.
    for (const std::string& modem : {std::to_string(type), "\"" + name + "\""}) {
      const test::ToolRun run =
          Encode("--gap 0 -m " + modem + " -o " + wav + " " + (dir / "frames.txt").string());
      ASSERT_EQ(run.Status, 0) << name << run.Output;
      EXPECT_NE(run.Output.find(": 1 frames in 1 transmissions"), std::string::npos) << name << run.Output;
    }
    // Audio from the first block to the last, at the nominal level (the 9600-baud modem at its rate).
    const bool baseband = kModemTypes[static_cast<std::size_t>(type)].Class == ModemFamily::kG3ruh;
    // The 9600-baud type is read at 48000 Hz, the others at 11025 Hz.
    const std::vector<float> samples = ReadWav(wav, baseband ? 48000 : 11025).Samples;
    // The audio is a whole number of playback blocks.
    ASSERT_EQ(samples.size() % kTransmitBlockSamples, 0u) << name;
    double power = 0;
    for (const float s : samples) power += static_cast<double>(s) * s;
    // RMS as a fraction of kPlaybackScale: a sine peaking there has an RMS of about 0.707, under
    // the 0.8 limit for tones.
    const double rms = std::sqrt(power / static_cast<double>(samples.size())) / kPlaybackScale;
    EXPECT_GT(rms, 0.3) << name;
    // Tones peak at the nominal level; the baseband signal stays near its peaks.
    EXPECT_LT(rms, baseband ? 1.0 : 0.8) << name;
  }
}

TEST(EncodeTool, TransmitSettingsTakeEffect) {
  const test::TempDir dir("encode-tool-settings");
  test::WriteFile(dir / "frames.txt", kLines[0] + "\n");
  // Encodes with --gap 0 plus the options given and returns the length in samples at 11025 Hz.
  const auto samples = [&](const std::string& options) {
    const test::ToolRun run = Encode("--gap 0 " + options + " -o " + (dir / "out.wav").string() + " " +
                                     (dir / "frames.txt").string());
    EXPECT_EQ(run.Status, 0) << run.Output;
    return static_cast<double>(ReadWav(dir / "out.wav", 11025).Samples.size());
  };
  // Lengths differ by the time given, to within a playback block.
  const double base = samples("");
  // 0.5 s at 11025 Hz is 5512.5 samples; lengths grow in whole playback blocks, hence the
  // tolerance of one block.
  EXPECT_NEAR(samples("--txdelay 750") - base, 0.5 * 11025, kTransmitBlockSamples);
  EXPECT_NEAR(samples("--txtail 550") - base, 0.5 * 11025, kTransmitBlockSamples);
  // --gap 1000 adds exactly two seconds, 22050 samples, over --gap 0, to within one sample.
  EXPECT_NEAR(samples("--gap 1000") - base, 2 * 11025, 1);
  // The config's TxDelay1=1250 must add one second over the default, while -m 1 is given next to
  // its ModemType1=0.
  test::WriteFile(dir / "config.ini", "[Modem]\nTxDelay1=1250\nModemType1=0\n");
  EXPECT_NEAR(samples("--config " + (dir / "config.ini").string() + " -m 1") - base, 11025,
              kTransmitBlockSamples);
  // Both preamble patterns must still decode to the same frame.
  for (const char* diddles : {"1", "2"}) {
    samples(std::string("--diddles ") + diddles);
    EXPECT_EQ(Frames(test::DecodeAudioFile(test::ModemSettings(1), dir / "out.wav")),
              FramesOfLines({kLines[0]}))
        << diddles;
  }
}

TEST(EncodeTool, NoiseIsSeededAndAtTheLevelAsked) {
  const test::TempDir dir("encode-tool-noise");
  test::WriteFile(dir / "frames.txt", kLines[1] + "\n");
  const auto encode = [&](const std::string& options, const std::string& name) {
    const test::ToolRun run =
        Encode(options + " -o " + (dir / name).string() + " " + (dir / "frames.txt").string());
    EXPECT_EQ(run.Status, 0) << run.Output;
    return test::ReadFile(dir / name);
  };
  const std::string first = encode("--snr 10 --gap 2000", "a.wav");
  // Identical options give identical bytes, so the noise is seeded; another --seed changes the
  // file.
  EXPECT_EQ(encode("--snr 10 --gap 2000", "b.wav"), first);
  EXPECT_NE(encode("--snr 10 --gap 2000 --seed 2", "c.wav"), first);

  // In the gap before the transmission only the noise: 10 dB below a full-scale tone of
  // amplitude 22000.
  const std::vector<float> noise = ReadWav(dir / "a.wav", 11025).Samples;
  double power = 0;
  // 2 × 11025 − 1000 = 21050 samples, stopping 1000 short of two seconds.
  const std::size_t count = 2 * 11025 - 1000;
  for (std::size_t i = 0; i < count; ++i) power += static_cast<double>(noise[i]) * noise[i];
  // A tone of amplitude kPlaybackScale has an RMS of scale/√2, and 10 dB less power divides that
  // by √10: with 22000 about 4919, within 100.
  EXPECT_NEAR(std::sqrt(power / static_cast<double>(count)),
              kPlaybackScale / std::sqrt(2.0) / std::sqrt(10.0), 100);
  // The frame still decodes through noise at this level.
  EXPECT_EQ(Frames(test::DecodeAudioFile(test::ModemSettings(1), dir / "a.wav")), FramesOfLines({kLines[1]}));
}

TEST(EncodeTool, CalibrationTonesForAsLongAsAskedOffsetAsAsked) {
  const test::TempDir dir("encode-tool-calibration");
  struct Case {
    const char* Options;
    double Frequency, Tolerance;
  };
  // Both tones alternate at the baud rate; symbols of 9 and 10 samples do not share out evenly.
  for (const Case& c : {Case{"--calibrate low", 1200, 1}, Case{"--calibrate high", 2200, 1},
                        Case{"--calibrate low --offset 25", 1225, 1}, Case{"--calibrate high -m 4", 2300, 1},
                        Case{"--calibrate both", 1700, 12}}) {
    const std::string wav = (dir / "tones.wav").string();
    const test::ToolRun run = Encode(std::string(c.Options) + " --seconds 1.5 -o " + wav);
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_EQ(run.Output, wav + ": 1.500 s of calibration tones at 11025 Hz\n");
    const std::vector<float> samples = ReadWav(wav, 11025).Samples;
    // 1.5 s at 11025 Hz is 16537.5 samples, and the file holds 16538.
    EXPECT_EQ(samples.size(), 16538u);
    // --offset 25 moves the low tone from 1200 to 1225 Hz.
    EXPECT_NEAR(CrossingFrequency(samples, 11025), c.Frequency, c.Tolerance) << c.Options;
  }
}

TEST(EncodeTool, ReportsBadInputAndBadOptions) {
  const test::TempDir dir("encode-tool-errors");
  test::WriteFile(dir / "frames.txt", kLines[0] + "\nN0CALL>APRS,TOOLONGCALL:x\n");
  const std::string out = " -o " + (dir / "out.wav").string() + " ";
  const std::string frames = (dir / "frames.txt").string();
  struct Case {
    std::string Arguments;
    int Status;
    std::string Output;  // the beginning of what the tool says
  };
  // Bad input or files give status 1 and bad options give 2; input errors name the file and line,
  // e.g. ":2:" for the second line's call sign.
  for (const Case& c : {
           Case{out + frames, 1, "tonegate-encode: " + frames + ":2: bad call sign 'TOOLONGCALL'\n"},
           Case{"--hex" + out + frames, 1, "tonegate-encode: " + frames + ":1: not a frame in hex\n"},
           Case{out + (dir / "missing.txt").string(), 1, "tonegate-encode: cannot read '"},
           Case{out + "/dev/null", 1, "tonegate-encode: no frames to send\n"},
           Case{"-o " + (dir / "no" / "such" / "out.wav").string() + " --calibrate low --seconds 0.1", 1,
                "tonegate-encode: cannot write '"},
           Case{frames, 2, "tonegate-encode: no output file (-o)\n"},
           Case{"-m 13" + out + frames, 2, "tonegate-encode: bad modem type '13'\n"},
           Case{"--diddles 3" + out + frames, 2, "tonegate-encode: bad preamble pattern '3'\n"},
           Case{"--offset 2000" + out + frames, 2, "tonegate-encode: bad frequency offset '2000'\n"},
           Case{"--calibrate loud" + out, 2, "tonegate-encode: bad calibration tone 'loud'\n"},
           Case{"--snr x" + out + frames, 2, "tonegate-encode: bad signal-to-noise ratio 'x'\n"},
           Case{"--fx25 8" + out + frames, 2, "tonegate-encode: bad number of FX.25 check bytes '8'\n"},
           Case{"--fx25 128" + out + frames, 2, "tonegate-encode: bad number of FX.25 check bytes '128'\n"},
       }) {
    const test::ToolRun run = Encode(c.Arguments);
    EXPECT_EQ(run.Status, c.Status) << c.Arguments << "\n" << run.Output;
    // rfind(x, 0) == 0 holds only when the output begins with x, so each message is compared as a
    // prefix.
    EXPECT_EQ(run.Output.rfind(c.Output, 0), 0u) << c.Arguments << "\n" << run.Output;
  }
}

}  // namespace
}  // namespace tonegate
