// tonegate-decode: runs Tonegate's receive chain over audio files and prints the frames it hands on.

#include <getopt.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "ax25/frame_text.h"
#include "base/messages.h"
#include "base/text.h"
#include "config/modem_types.h"
#include "config/settings_file.h"
#include "config/settings_io.h"
#include "dsp/channel_receiver.h"

namespace {

using namespace tonegate;

constexpr int kChannel = 1;  // the file's audio is received as channel A

void Usage(FILE* out) {
  std::fputs(
      "Usage: tonegate-decode [options] FILE...\n"
      "Decodes AX.25 frames from audio files with Tonegate's receivers.\n"
      "  --config FILE        take the channel A settings from this settings file\n"
      "  -m, --modem TYPE     modem type by name (\"AFSK AX.25 1200bd\") or index 0..11;\n"
      "                       default: the settings file's, else AFSK AX.25 1200bd\n"
      "  -f, --freq HZ        receive centre frequency\n"
      "  -p, --pairs N        pairs of additional receivers, 0..8\n"
      "  -s, --spacing HZ     spacing of the additional receivers, 1..100\n"
      "  -e, --emphasis E     pre-emphasis: all (every variant at once), none, 6 or 12\n"
      "  -b, --recovery R     bit recovery: none or single\n"
      "  -t, --dcd N          carrier-detect threshold 0..100\n"
      "  -c, --channel C      left or right channel of the file (default left)\n"
      "  -r, --rate HZ        receive sample rate the audio is resampled to (default 11025)\n"
      "      --hex            hex dump of every frame, FCS included\n"
      "  -h, --help           this text\n"
      "Each frame is printed as: seconds into the file, label, SRC>DST,DIGI*:information.\n",
      out);
}

class StderrMessages final : public MessageSink {
 public:
  void ShowMessage(MessageKind, const std::string& text) override {
    std::fprintf(stderr, "tonegate-decode: %s\n", text.c_str());
  }
};

std::optional<long> NumberIn(const char* text, long low, long high) {
  const std::optional<std::int64_t> value = ParseInteger(text);
  if (!value || *value < low || *value > high) return std::nullopt;
  return static_cast<long>(*value);
}

std::optional<std::uint32_t> ModemTypeOf(const std::string& text) {
  if (const std::optional<long> index = NumberIn(text.c_str(), 0, kModemTypeCount - 1)) {
    return static_cast<std::uint32_t>(*index);
  }
  for (int i = 0; i < kModemTypeCount; ++i) {
    if (EqualsIgnoreCase(kModemTypes[static_cast<std::size_t>(i)].Name, text))
      return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

void PrintHex(const std::string& frame) {
  for (std::size_t row = 0; row < frame.size(); row += 16) {
    std::printf("    %03zx:", row);
    for (std::size_t i = row; i < row + 16 && i < frame.size(); ++i) {
      std::printf(" %02x", static_cast<unsigned>(static_cast<unsigned char>(frame[i])));
    }
    std::printf("\n");
  }
}

double CpuSeconds() {
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Options {
  bool hex = false;
  int audioChannel = 0;
};

// Decodes one file; false when it cannot be read.
bool DecodeFile(const std::string& path, const Settings& settings, const Options& options) {
  std::string error;
  const std::optional<AudioChannel> audio =
      ReadAudioChannel(path, options.audioChannel, settings.RXSampleRate, error);
  if (!audio) {
    std::fprintf(stderr, "tonegate-decode: cannot read '%s': %s\n", path.c_str(), error.c_str());
    return false;
  }

  const double started = CpuSeconds();
  ChannelReceiver receiver(settings, kChannel);
  receiver.ApplyFilters();
  receiver.ClearReceivers();

  const bool progress = isatty(STDERR_FILENO) != 0;
  // One buffer of silence after the audio lets a frame that ends with the file still close.
  const std::size_t buffers = audio->Samples.size() / kReceiveBlockSamples + 2;
  std::array<float, kReceiveBlockSamples> block{};
  std::size_t frames = 0;
  std::size_t busy = 0;
  for (std::size_t index = 0; index < buffers; ++index) {
    const std::size_t start = index * kReceiveBlockSamples;
    for (std::size_t j = 0; j < kReceiveBlockSamples; ++j) {
      block[j] = start + j < audio->Samples.size() ? audio->Samples[start + j] : 0.0f;
    }
    const double seconds = static_cast<double>(start + kReceiveBlockSamples) / audio->Rate;
    for (const ReceivedFrame& received : receiver.ReceiveBuffer(block)) {
      std::printf("%9.3f  %-6s  %s\n", seconds, received.Label.c_str(), FrameOneLine(received.Frame).c_str());
      if (options.hex) PrintHex(received.Frame);
      ++frames;
    }
    if (receiver.CarrierDetected()) ++busy;
    if (progress && index % 64 == 0) {
      std::fprintf(stderr, "\r%s: %3zu %%", path.c_str(), 100 * index / buffers);
    }
  }
  if (progress) std::fprintf(stderr, "\r%*s\r", static_cast<int>(path.size() + 8), "");

  const double cpu = CpuSeconds() - started;
  const double duration = static_cast<double>(audio->Samples.size()) / audio->Rate;
  std::printf(
      "%s: %zu frames in %.2f s of audio; carrier detected in %.0f %% of the buffers; "
      "decoding took %.3f s of CPU (%.0f x real time)\n",
      path.c_str(), frames, duration, 100.0 * static_cast<double>(busy) / static_cast<double>(buffers), cpu,
      cpu > 0 ? duration / cpu : 0.0);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kConfig = 256, kHex };
  static const option kLongOptions[] = {{"config", required_argument, nullptr, kConfig},
                                        {"modem", required_argument, nullptr, 'm'},
                                        {"freq", required_argument, nullptr, 'f'},
                                        {"pairs", required_argument, nullptr, 'p'},
                                        {"spacing", required_argument, nullptr, 's'},
                                        {"emphasis", required_argument, nullptr, 'e'},
                                        {"recovery", required_argument, nullptr, 'b'},
                                        {"dcd", required_argument, nullptr, 't'},
                                        {"channel", required_argument, nullptr, 'c'},
                                        {"rate", required_argument, nullptr, 'r'},
                                        {"hex", no_argument, nullptr, kHex},
                                        {"help", no_argument, nullptr, 'h'},
                                        {nullptr, 0, nullptr, 0}};

  Settings settings;
  ChannelSettings& channel = settings.Channel[kChannel];
  channel.ModemType = 1;
  Options options;
  std::optional<std::uint32_t> modem;
  std::optional<float> centre;
  std::optional<long> pairs, spacing, dcd, rate;
  std::optional<std::string> emphasis, recovery;

  const auto bad = [](const char* what, const char* value) {
    std::fprintf(stderr, "tonegate-decode: bad %s '%s'\n", what, value);
    Usage(stderr);
    return 2;
  };
  int option;
  while ((option = getopt_long(argc, argv, "m:f:p:s:e:b:t:c:r:h", kLongOptions, nullptr)) != -1) {
    switch (option) {
      case kConfig: {
        StderrMessages messages;
        LoadSettingsFile(optarg, settings, messages);
        break;
      }
      case 'm':
        if (!(modem = ModemTypeOf(optarg))) return bad("modem type", optarg);
        break;
      case 'f': {
        const std::optional<long> value = NumberIn(optarg, 1, 32767);
        if (!value) return bad("centre frequency", optarg);
        centre = static_cast<float>(*value);
        break;
      }
      case 'p':
        if (!(pairs = NumberIn(optarg, 0, 8))) return bad("number of receiver pairs", optarg);
        break;
      case 's':
        if (!(spacing = NumberIn(optarg, 1, 100))) return bad("receiver spacing", optarg);
        break;
      case 'e':
        emphasis = optarg;
        if (*emphasis != "all" && *emphasis != "none" && *emphasis != "6" && *emphasis != "12") {
          return bad("pre-emphasis", optarg);
        }
        break;
      case 'b':
        recovery = optarg;
        if (*recovery != "none" && *recovery != "single") return bad("bit recovery", optarg);
        break;
      case 't':
        if (!(dcd = NumberIn(optarg, 0, 100))) return bad("carrier-detect threshold", optarg);
        break;
      case 'c':
        if (std::string(optarg) != "left" && std::string(optarg) != "right") return bad("channel", optarg);
        options.audioChannel = std::string(optarg) == "right" ? 1 : 0;
        break;
      case 'r':
        if (!(rate = NumberIn(optarg, 1000, 65535))) return bad("sample rate", optarg);
        break;
      case kHex:
        options.hex = true;
        break;
      case 'h':
        Usage(stdout);
        return 0;
      default:
        Usage(stderr);
        return 2;
    }
  }
  if (optind >= argc) {
    Usage(stderr);
    return 2;
  }

  if (modem) channel.ModemType = *modem;
  if (centre) channel.RXFreq = *centre;
  if (pairs) channel.NRRcvrPairs = static_cast<std::uint8_t>(*pairs);
  if (spacing) channel.RcvrShift = static_cast<std::uint16_t>(*spacing);
  if (emphasis) {
    channel.PreEmphasisAll = *emphasis == "all";
    channel.PreEmphasisDB = *emphasis == "6" ? 1 : *emphasis == "12" ? 2 : 0;
  }
  if (recovery) channel.BitRecovery = *recovery == "single" ? 1 : 0;
  if (dcd) settings.DCDThreshold = static_cast<std::uint16_t>(*dcd);
  if (rate) settings.RXSampleRate = static_cast<std::uint16_t>(*rate);
  settings.RXRate = CorrectedRate(settings.RXSampleRate, settings.RX_corr_PPM);
  settings.TXRate = CorrectedRate(settings.TXSampleRate, settings.TX_corr_PPM);
  ApplyModemSettings(settings, kChannel);

  int status = 0;
  for (int i = optind; i < argc; ++i) {
    if (!DecodeFile(argv[i], settings, options)) status = 1;
  }
  return status;
}
