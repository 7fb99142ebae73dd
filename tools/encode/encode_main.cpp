// tonegate-encode: renders frames through Tonegate's transmit chain into an audio file.

#include <getopt.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio_file.h"
#include "ax25/frame_codec.h"
#include "ax25/frame_text.h"
#include "base/round.h"
#include "base/text.h"
#include "dsp/fec_block.h"
#include "dsp/filters.h"
#include "dsp/modulator.h"
#include "tool_options.h"

namespace {

using namespace tonegate;

// Prints the shared option text between the tool's header and its own options. It goes to stdout
// for -h and to stderr before an error exit.
void Usage(FILE* out) {
  std::fputs(
      "Usage: tonegate-encode [options] -o OUT.wav [FILE...]\n"
      "Sends AX.25 frames through Tonegate's transmit chain (channel A) into an audio file. The\n"
      "frames are read from the files, or from standard input, one per line in the monitor form\n"
      "SRC>DST,DIGI1,DIGI2:information (a UI frame with PID F0; \"<0xnn>\" stands for a byte).\n",
      out);
  std::fputs(ChannelOptions::kUsage, out);
  std::fputs(
      "  -o, --output FILE    the audio file to write: WAV, 16 bit, mono\n"
      "  -r, --rate HZ        its sample rate (default: the transmit rate, 11025, or 48000 for the\n"
      "                       9600-baud modem); other rates are resampled\n"
      "      --hex            the lines are frames in hex, without FCS (\"82 a0 a4 ...\")\n"
      "      --txdelay MS     transmit delay, the preamble (default 250)\n"
      "      --txtail MS      transmit tail (default 50)\n"
      "      --diddles N      AFSK preamble and tail: 0 zeros, 1 alternating bits, 2 flags\n"
      "      --fx25 N         send FX.25 with N check bytes (16, 32 or 64; 0 plain AX.25, the\n"
      "                       default); a frame too long for it goes out plain\n"
      "  -n, --frames N       frames per transmission (default 1)\n"
      "      --gap MS         silence before each transmission and after the last (default 500)\n"
      "      --snr DB         add white Gaussian noise, DB below the power of a full-scale\n"
      "                       modulator tone, over the whole band and the whole file\n"
      "      --seed N         seed of the noise (default 1): the same seed, the same file\n"
      "      --offset HZ      transmit this far off the centre frequency (-1000..1000)\n"
      "      --calibrate T    calibration tones instead of frames: low, high or both\n"
      "      --seconds S      length of the calibration tones (default 10)\n"
      "  -h, --help           this text\n"
      "Each frame is printed as: seconds into the file where its transmission starts,\n"
      "SRC>DST,DIGI*:information.\n",
      out);
}

// "82 a0 a4 ..." (blanks optional): a frame without its FCS, which is added.
std::optional<std::string> HexFrame(const std::string& line) {
  // Whitespace anywhere is dropped, so "82a0" and "82 a0" give the same bytes. Empty text or an
  // odd number of digits is refused.
  std::string digits;
  for (const char c : line) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) digits += c;
  }
  if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
  std::string frame;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    // Both digits of a pair are checked before stoi, which would otherwise throw on text that does
    // not start with a hex digit, or stop early on a pair like "1g".
    if (std::isxdigit(static_cast<unsigned char>(digits[i])) == 0 ||
        std::isxdigit(static_cast<unsigned char>(digits[i + 1])) == 0) {
      return std::nullopt;
    }
    frame += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  // The FCS is computed over the whole frame and appended low byte first: 0x1234 adds 0x34, then
  // 0x12.
  const std::uint16_t fcs = FrameFcs(frame, frame.size());
  frame += static_cast<char>(fcs & 0xFF);
  frame += static_cast<char>(fcs >> 8);
  return frame;
}

// The frames of one input, one per line; blank lines are skipped. False after reporting a line
// that is not a frame.
bool ReadFrames(std::istream& in, const std::string& name, bool hex, std::vector<std::string>& frames) {
  std::string line;
  // number counts every line, blank ones included, so the reported line numbers match the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (Trim(line).empty()) continue;
    // A carriage return left by CRLF line ends is removed before parsing. The Trim check above has
    // already ensured the line is not empty.
    if (line.back() == '\r') line.pop_back();
    // Preset because HexFrame gives no reason; UiFrameFromLine may overwrite it with its own
    // reason.
    std::string error = "not a frame in hex";
    const std::optional<std::string> frame = hex ? HexFrame(line) : UiFrameFromLine(line, error);
    if (!frame) {
      // Reading stops at the first bad line, and the frames gathered so far are abandoned by the
      // caller.
      std::fprintf(stderr, "tonegate-encode: %s:%d: %s\n", name.c_str(), number, error.c_str());
      return false;
    }
    frames.push_back(*frame);
  }
  return true;
}

// The channel's transmit list: the frames of the transmission being rendered, each printed as
// the framing takes it.
class FrameQueue final : public TxFrameSource {
 public:
  // Filled by Encode before each transmission and emptied by the modulator as it frames them.
  std::deque<std::string> Frames;
  // Set by Encode before each transmission, so every frame taken prints the start time of its
  // transmission, not of its own bits.
  double Seconds = 0;  // where the transmission starts

  // The channel argument is ignored because the queue serves only channel A. An empty queue gives
  // nothing, which the modulator gets once the transmission's frames are used up.
  std::optional<std::string> TakeTxFrame(int) override {
    if (Frames.empty()) return std::nullopt;
    std::string frame = std::move(Frames.front());
    Frames.pop_front();
    std::printf("%9.3f  %s\n", Seconds, FrameOneLine(frame).c_str());
    return frame;
  }
};

// The choices that do not belong in Settings. An unset fileRate means the transmit rate, and an
// unset snr means no noise is added.
struct Plan {
  std::string output;
  std::optional<long> fileRate;
  bool hex = false;
  long framesPerTransmission = 1;
  double gapMilliseconds = 500;
  std::optional<double> snr;
  std::uint32_t seed = 1;
  double offset = 0;
  CalibrationMode calibration = CalibrationMode::kOff;
  double seconds = 10;
};

// The modulator's output as the playback refill takes it: blocks of TXBufSamples; the block in
// which the transmission completes is the last.
void Transmit(ChannelModulator& modulator, const FirCoefficients& filter, std::vector<float>& audio) {
  std::array<float, kTransmitBlockSamples> block{};
  // Starting the transmission must come before the first block is filled.
  modulator.StartTransmission();
  // At least one block is produced, and the whole of the block in which the modulator reports
  // completion is kept, so every transmission is a whole number of blocks long.
  do {
    modulator.FillTxBlock(block, filter);
    audio.insert(audio.end(), block.begin(), block.end());
  } while (modulator.State() != ModulatorState::kComplete);
}

void Calibrate(ChannelModulator& modulator, const FirCoefficients& filter, std::size_t count,
               std::vector<float>& audio) {
  std::array<float, kTransmitBlockSamples> block{};
  modulator.StartTransmission();
  // Blocks are appended until count is reached, then the excess of the last block is cut off, so
  // the tones are exactly count samples long.
  while (audio.size() < count) {
    modulator.FillTxBlock(block, filter);
    audio.insert(audio.end(), block.begin(), block.end());
  }
  audio.resize(count);
}

int Encode(const Settings& settings, const Plan& plan, const std::vector<std::string>& frames) {
  ChannelFilters filters;
  BuildTransmitFilter(filters, settings, kToolChannel);
  FrameQueue queue;
  TReedSolomon rs;
  // The queue and the Reed-Solomon coder are declared before the modulator, which holds them, so
  // both outlive it. The lambda builds the FX.25 block of each frame with the shared coder.
  ChannelModulator modulator(settings, kToolChannel, queue,
                             [&rs](const std::string& frame) { return BuildFecBlock(frame, rs); });

  const double rate = settings.TXSampleRate;
  std::vector<float> audio;
  std::size_t transmissions = 0;
  if (plan.calibration != CalibrationMode::kOff) {
    modulator.SetCalibration(plan.calibration);
    Calibrate(modulator, filters.Transmit, static_cast<std::size_t>(Round(plan.seconds * rate)), audio);
  } else {
    // The gap in samples: 500 ms at 48000 Hz gives 24000 zeros.
    const std::vector<float> gap(static_cast<std::size_t>(Round(plan.gapMilliseconds * rate / 1000)), 0.0f);
    // Each pass is one transmission after a gap, carrying up to framesPerTransmission frames: 5
    // frames with -n 2 give transmissions of 2, 2 and 1, so transmissions ends at 3.
    for (std::size_t next = 0; next < frames.size(); ++transmissions) {
      audio.insert(audio.end(), gap.begin(), gap.end());
      for (long i = 0; i < plan.framesPerTransmission && next < frames.size(); ++i) {
        queue.Frames.push_back(frames[next++]);
      }
      // Set after the gap is appended and before the modulator takes the frames, so the printed
      // time is where this transmission begins.
      queue.Seconds = static_cast<double>(audio.size()) / rate;
      Transmit(modulator, filters.Transmit, audio);
    }
    // A final gap of silence follows the last transmission.
    audio.insert(audio.end(), gap.begin(), gap.end());
  }

  if (plan.snr) {
    // A full-scale tone has the power 1/2.
    const double sigma = std::sqrt(0.5) * std::pow(10.0, -*plan.snr / 20);
    // Seeded from the plan, so the same seed repeats the same noise sequence.
    std::mt19937 random(plan.seed);
    std::normal_distribution<float> noise(0.0f, static_cast<float>(sigma));
    for (float& s : audio) s += noise(random);
  }
  // Resampling happens only when -r asks for a rate other than the transmit rate.
  const long fileRate = plan.fileRate.value_or(settings.TXSampleRate);
  std::string error;
  if (fileRate != settings.TXSampleRate) {
    std::optional<std::vector<float>> resampled = Resample(audio, rate, static_cast<double>(fileRate), error);
    if (!resampled) {
      std::fprintf(stderr, "tonegate-encode: cannot resample: %s\n", error.c_str());
      return 1;
    }
    audio = std::move(*resampled);
  }
  std::vector<std::int16_t> samples(audio.size());
  // Converted to 16-bit samples the way playback converts them, so the file holds what the sound
  // card would be given.
  for (std::size_t i = 0; i < audio.size(); ++i) samples[i] = PlaybackSample(audio[i]);
  if (!WriteWavFile(plan.output, samples, static_cast<int>(fileRate), error)) {
    std::fprintf(stderr, "tonegate-encode: cannot write '%s': %s\n", plan.output.c_str(), error.c_str());
    return 1;
  }
  // The length is that of the written file, at the file's rate, gaps included.
  const double seconds = static_cast<double>(samples.size()) / static_cast<double>(fileRate);
  if (plan.calibration != CalibrationMode::kOff) {
    std::printf("%s: %.3f s of calibration tones at %ld Hz\n", plan.output.c_str(), seconds, fileRate);
  } else {
    std::printf("%s: %zu frames in %zu transmissions, %.3f s of audio at %ld Hz\n", plan.output.c_str(),
                frames.size(), transmissions, seconds, fileRate);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The tool's long-only codes start at kFirstToolOption, above the shared --config code.
  enum {
    kHex = ChannelOptions::kFirstToolOption,
    kTxDelay,
    kTxTail,
    kDiddles,
    kFx25,
    kGap,
    kSnr,
    kSeed,
    kOffset,
    kCalibrate,
    kSeconds
  };
  std::vector<option> longOptions = ChannelOptions::LongOptions();
  longOptions.insert(longOptions.end(), {{"output", required_argument, nullptr, 'o'},
                                         {"rate", required_argument, nullptr, 'r'},
                                         {"hex", no_argument, nullptr, kHex},
                                         {"txdelay", required_argument, nullptr, kTxDelay},
                                         {"txtail", required_argument, nullptr, kTxTail},
                                         {"diddles", required_argument, nullptr, kDiddles},
                                         {"fx25", required_argument, nullptr, kFx25},
                                         {"frames", required_argument, nullptr, 'n'},
                                         {"gap", required_argument, nullptr, kGap},
                                         {"snr", required_argument, nullptr, kSnr},
                                         {"seed", required_argument, nullptr, kSeed},
                                         {"offset", required_argument, nullptr, kOffset},
                                         {"calibrate", required_argument, nullptr, kCalibrate},
                                         {"seconds", required_argument, nullptr, kSeconds},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}});
  const std::string shortOptions = std::string(ChannelOptions::kShortOptions) + "o:r:n:h";

  ChannelOptions channel;
  Plan plan;
  const auto bad = [](const std::string& what, const char* value) {
    std::fprintf(stderr, "tonegate-encode: bad %s '%s'\n", what.c_str(), value);
    Usage(stderr);
    return 2;
  };
  // A millisecond setting of channel A.
  const auto milliseconds = [&](std::uint16_t ChannelSettings::*setting) {
    const std::optional<long> value = NumberIn(optarg, 0, 65535);
    if (value) {
      channel.Override([setting, ms = *value](Settings& s) {
        s.Channel[kToolChannel].*setting = static_cast<std::uint16_t>(ms);
      });
    }
    return value.has_value();
  };
  int option;
  while ((option = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
    std::string what;
    switch (channel.Take(option, optarg, what)) {
      case ChannelOptions::Result::kTaken:
        continue;
      case ChannelOptions::Result::kBad:
        return bad(what, optarg);
      case ChannelOptions::Result::kOther:
        break;
    }
    switch (option) {
      case 'o':
        plan.output = optarg;
        break;
      case 'r':
        // The assignment keeps the parse result in plan.fileRate, so an invalid value is both
        // stored as nothing and reported.
        if (!(plan.fileRate = NumberIn(optarg, 1000, 192000))) return bad("sample rate", optarg);
        break;
      case kHex:
        plan.hex = true;
        break;
      case kTxDelay:
        if (!milliseconds(&ChannelSettings::TxDelay)) return bad("transmit delay", optarg);
        break;
      case kTxTail:
        if (!milliseconds(&ChannelSettings::TxTail)) return bad("transmit tail", optarg);
        break;
      case kDiddles: {
        const std::optional<long> diddles = NumberIn(optarg, 0, 2);
        if (!diddles) return bad("preamble pattern", optarg);
        channel.Override(
            [diddles = *diddles](Settings& s) { s.Diddles = static_cast<std::uint8_t>(diddles); });
        break;
      }
      case kFx25: {
        const std::optional<long> check = NumberIn(optarg, 0, 64);
        // The range check is only a coarse filter; of 0..64, only 0, 16, 32 and 64 pass.
        if (!check || (*check != 0 && *check != 16 && *check != 32 && *check != 64)) {
          return bad("number of FX.25 check bytes", optarg);
        }
        channel.Override([check = *check](Settings& s) { s.Channel[kToolChannel].FX25 = static_cast<std::uint8_t>(check); });
        break;
      }
      case 'n': {
        const std::optional<long> frames = NumberIn(optarg, 1, 100000);
        if (!frames) return bad("number of frames per transmission", optarg);
        plan.framesPerTransmission = *frames;
        break;
      }
      case kGap: {
        // The gap is in milliseconds with a fraction allowed, up to 600000 (ten minutes).
        const std::optional<double> gap = DecimalIn(optarg, 0, 600000);
        if (!gap) return bad("gap", optarg);
        plan.gapMilliseconds = *gap;
        break;
      }
      case kSnr:
        // The SNR is stored as given; Encode turns it into the noise's standard deviation.
        if (!(plan.snr = DecimalIn(optarg, -60, 200))) return bad("signal-to-noise ratio", optarg);
        break;
      case kSeed: {
        const std::optional<long> seed = NumberIn(optarg, 0, 0xFFFFFFFF);
        if (!seed) return bad("seed", optarg);
        plan.seed = static_cast<std::uint32_t>(*seed);
        break;
      }
      case kOffset: {
        const std::optional<double> offset = DecimalIn(optarg, -1000, 1000);
        if (!offset) return bad("frequency offset", optarg);
        plan.offset = *offset;
        break;
      }
      case kCalibrate: {
        const std::string tone = optarg;
        if (tone != "low" && tone != "high" && tone != "both") return bad("calibration tone", optarg);
        // Anything other than "low" or "high" that got past the check above is "both".
        plan.calibration = tone == "low"    ? CalibrationMode::kLowTone
                           : tone == "high" ? CalibrationMode::kHighTone
                                            : CalibrationMode::kBothTones;
        break;
      }
      case kSeconds: {
        const std::optional<double> seconds = DecimalIn(optarg, 0.001, 3600);
        if (!seconds) return bad("length", optarg);
        plan.seconds = *seconds;
        break;
      }
      case 'h':
        Usage(stdout);
        return 0;
      default:
        Usage(stderr);
        return 2;
    }
  }
  // The output is the only option that must be given.
  if (plan.output.empty()) {
    std::fputs("tonegate-encode: no output file (-o)\n", stderr);
    Usage(stderr);
    return 2;
  }

  StderrMessages messages("tonegate-encode");
  std::optional<Settings> built = channel.Build(messages);
  if (!built) return 2;
  // The offset is applied after Build, so it moves only the transmit frequency of the built
  // settings and goes through no override.
  Settings& settings = *built;
  settings.Channel[kToolChannel].TXFreq += static_cast<float>(plan.offset);

  std::vector<std::string> frames;
  // In calibration mode, no frames are read and any file arguments are ignored.
  if (plan.calibration == CalibrationMode::kOff) {
    // With no file arguments, frames come from standard input; a "-" among the arguments reads it
    // at that point in the order.
    if (optind == argc && !ReadFrames(std::cin, "stdin", plan.hex, frames)) return 1;
    for (int i = optind; i < argc; ++i) {
      const std::string name = argv[i];
      if (name == "-") {
        if (!ReadFrames(std::cin, "stdin", plan.hex, frames)) return 1;
        continue;
      }
      std::ifstream file(name);
      if (!file) {
        std::fprintf(stderr, "tonegate-encode: cannot read '%s'\n", name.c_str());
        return 1;
      }
      if (!ReadFrames(file, name, plan.hex, frames)) return 1;
    }
    // Inputs that held only blank lines leave nothing to send, and that is an error.
    if (frames.empty()) {
      std::fputs("tonegate-encode: no frames to send\n", stderr);
      return 1;
    }
  }
  // Encode's result is the exit status: 0, or 1 when resampling or writing fails.
  return Encode(settings, plan, frames);
}
