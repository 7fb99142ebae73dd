// tonegate-decode: runs Tonegate's receive chain over audio files and prints the frames it hands on.

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "ax25/frame_text.h"
#include "ax25/reception.h"
#include "dsp/channel_receiver.h"
#include "dsp/input_level.h"
#include "tool_options.h"

namespace {

using namespace tonegate;

// Prints the shared option text between the tool's header and its own options. It goes to stdout
// for -h and to stderr before an error exit.
void Usage(FILE* out) {
  std::fputs(
      "Usage: tonegate-decode [options] FILE...\n"
      "Decodes AX.25 frames from audio files with Tonegate's receivers.\n"
      "The file's audio is received as channel A.\n",
      out);
  std::fputs(ChannelOptions::kUsage, out);
  std::fputs(
      "  -e, --emphasis E     emphasis variants: all (the three pre-emphasis variants at once),\n"
      "                       all+de (those and de-emphasis), or one of none, 6, 12, de\n"
      "  -b, --recovery R     bit recovery: none or single\n"
      "  -t, --dcd N          carrier-detect threshold 0..100\n"
      "      --pairs-afc N    bit clock correction of the additional receivers (AFC), 1..1000\n"
      "  -c, --channel C      left or right channel of the file (default left)\n"
      "  -r, --rate HZ        receive sample rate the audio is resampled to (default 11025; 48000\n"
      "                       for the 9600-baud modem)\n"
      "      --hex            hex dump of every frame, FCS included\n"
      "      --level          the input's peak level while each frame was heard, in dBFS\n"
      "      --all            also frames that are not valid AX.25 (bad call signs, unknown PID),\n"
      "                       which the TNC shows only with its non-AX25 filter off, labelled\n"
      "                       \"NON-AX25\"\n"
      "      --refused        also the repaired frames held back as false repairs of a frame\n"
      "                       few bits away, marked \"refused\"\n"
      "  -h, --help           this text\n"
      "Each frame is printed as: seconds into the file, label, [level,] SRC>DST,DIGI*:information.\n",
      out);
}

void PrintHex(const std::string& frame) {
  for (std::size_t row = 0; row < frame.size(); row += 16) {
    // Each row starts with its offset in hex and holds up to 16 bytes: a 20-byte frame gives a row
    // "000:" with 16 bytes and a row "010:" with 4.
    std::printf("    %03zx:", row);
    for (std::size_t i = row; i < row + 16 && i < frame.size(); ++i) {
      // The cast through unsigned char keeps bytes of 0x80 and up at two digits instead of
      // sign-extending them.
      std::printf(" %02x", static_cast<unsigned>(static_cast<unsigned char>(frame[i])));
    }
    std::printf("\n");
  }
}

double CpuSeconds() {
  // Processor time, not wall time, so the speed ratio reflects the decoding work rather than the
  // load on the machine.
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Options {
  bool hex = false;
  bool level = false;
  bool all = false;
  bool refused = false;
  // 0 reads the left (or only) channel of the file, 1 the right.
  int audioChannel = 0;
};

// Decodes one file; false when it cannot be read.
bool DecodeFile(const std::string& path, const Settings& settings, const Options& options) {
  std::string error;
  // The audio is brought to the receive rate Build settled on, so the receiver gets samples at the
  // rate it was set up for.
  const std::optional<AudioChannel> audio =
      ReadAudioChannel(path, options.audioChannel, settings.RXSampleRate, error);
  if (!audio) {
    std::fprintf(stderr, "tonegate-decode: cannot read '%s': %s\n", path.c_str(), error.c_str());
    return false;
  }

  // Timing starts after reading and resampling, so only receiver setup and decoding are counted.
  const double started = CpuSeconds();
  ChannelReceiver receiver(settings, kToolChannel);
  InputLevel level;
  receiver.ApplyFilters();
  receiver.ClearReceivers();

  // Progress lines use carriage returns, so they are written only when stderr is a terminal and
  // never into a redirected log.
  const bool progress = isatty(STDERR_FILENO) != 0;
  // One buffer of silence after the audio lets a frame that ends with the file still close.
  const std::size_t buffers = audio->Samples.size() / kReceiveBlockSamples + 2;
  std::array<float, kReceiveBlockSamples> block{};
  std::size_t frames = 0;
  std::size_t busy = 0;
  for (std::size_t index = 0; index < buffers; ++index) {
    const std::size_t start = index * kReceiveBlockSamples;
    for (std::size_t j = 0; j < kReceiveBlockSamples; ++j) {
      // Past the end of the audio, the block is filled with zeros.
      block[j] = start + j < audio->Samples.size() ? audio->Samples[start + j] : 0.0f;
    }
    // Frames are stamped with the time at the end of the buffer in which they completed: buffer 0
    // is stamped B / Rate.
    const double seconds = static_cast<double>(start + kReceiveBlockSamples) / audio->Rate;
    // The level is measured before the buffer is received, so the peak looked up for a frame
    // finishing in this buffer includes it.
    level.Measure(block);
    for (const ReceivedFrame& received : receiver.ReceiveBuffer(block)) {
      // As in the monitor, a frame that is not valid AX.25 is labelled so.
      const bool valid = IsValidAX25Frame(received.Frame);
      if (!options.all && !valid) continue;
      std::printf("%9.3f  %-6s  ", seconds, valid ? received.Label.c_str() : "NON-AX25");
      if (options.level) {
        // The frame's airtime sets how far back the peak is looked for, so the reported level
        // covers the span in which the frame was heard.
        const double airtime = FrameAirtime(settings.Channel[kToolChannel], received.Frame.size());
        std::printf("%10s  ", LevelText(level.RecentPeak(airtime, settings.RXRate)).c_str());
      }
      std::printf("%s\n", FrameOneLine(received.Frame).c_str());
      if (options.hex) PrintHex(received.Frame);
      ++frames;
    }
    if (options.refused) {
      // Refused frames carry the same buffer time as the frames received with them.
      for (const RefusedFrame& refused : receiver.Refused()) {
        std::printf("%9.3f  refused %-6s  %s\n", seconds, refused.Label.c_str(), FrameOneLine(refused.Frame).c_str());
        if (options.hex) PrintHex(refused.Frame);
      }
    }
    // Counted once per buffer in which carrier is detected after the buffer is processed; this
    // gives the percentage in the summary.
    if (receiver.CarrierDetected()) ++busy;
    if (progress && index % 64 == 0) {
      // Updated every 64 buffers: index 128 of 512 shows 25 %.
      std::fprintf(stderr, "\r%s: %3zu %%", path.c_str(), 100 * index / buffers);
    }
  }
  // Overwrites the progress line with blanks. Its width is the path plus ": ", three digits and "
  // %", which is path + 7, and path + 8 covers it.
  if (progress) std::fprintf(stderr, "\r%*s\r", static_cast<int>(path.size() + 8), "");

  const double cpu = CpuSeconds() - started;
  // The duration counts only the file's samples at the resampled rate, not the padding buffers.
  const double duration = static_cast<double>(audio->Samples.size()) / audio->Rate;
  std::printf(
      "%s: %zu frames in %.2f s of audio; carrier detected in %.0f %% of the buffers; "
      "decoding took %.3f s of CPU (%.0f x real time)\n",
      path.c_str(), frames, duration, 100.0 * static_cast<double>(busy) / static_cast<double>(buffers), cpu,
      cpu > 0 ? duration / cpu : 0.0);
  // Flushed so each file's report is out before the next file's progress appears on stderr.
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The tool's long-only codes start at kFirstToolOption, above the shared --config code.
  enum { kHex = ChannelOptions::kFirstToolOption, kAll, kRefused, kPairsAfc, kLevel };
  std::vector<option> longOptions = ChannelOptions::LongOptions();
  // The shared entries come first, then the tool's own; getopt_long needs the all-null entry at
  // the end.
  longOptions.insert(longOptions.end(), {{"emphasis", required_argument, nullptr, 'e'},
                                         {"recovery", required_argument, nullptr, 'b'},
                                         {"dcd", required_argument, nullptr, 't'},
                                         {"channel", required_argument, nullptr, 'c'},
                                         {"rate", required_argument, nullptr, 'r'},
                                         {"hex", no_argument, nullptr, kHex},
                                         {"all", no_argument, nullptr, kAll},
                                         {"refused", no_argument, nullptr, kRefused},
                                         {"pairs-afc", required_argument, nullptr, kPairsAfc},
                                         {"level", no_argument, nullptr, kLevel},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}});
  const std::string shortOptions = std::string(ChannelOptions::kShortOptions) + "e:b:t:c:r:h";

  ChannelOptions channel;
  Options options;
  // Every bad value ends the program with status 2 after the usage text.
  const auto bad = [](const std::string& what, const char* value) {
    std::fprintf(stderr, "tonegate-decode: bad %s '%s'\n", what.c_str(), value);
    Usage(stderr);
    return 2;
  };
  int option;
  while ((option = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) != -1) {
    std::string what;
    // Shared options are offered to ChannelOptions first; only kOther reaches the tool's own
    // switch below.
    switch (channel.Take(option, optarg, what)) {
      case ChannelOptions::Result::kTaken:
        continue;
      case ChannelOptions::Result::kBad:
        return bad(what, optarg);
      case ChannelOptions::Result::kOther:
        break;
    }
    switch (option) {
      case 'e': {
        const std::string emphasis = optarg;
        static const std::vector<std::string> kSingle{"none", "6", "12", "de"};
        const auto single = std::find(kSingle.begin(), kSingle.end(), emphasis);
        if (single == kSingle.end() && emphasis != "all" && emphasis != "all+de") return bad("pre-emphasis", optarg);
        // For "all" and "all+de", single is 0 and PreEmphasisAll picks the variant set. For a
        // single variant, PreEmphasisAll is 0 and the index in kSingle becomes PreEmphasisDB: for
        // example, "12" gives 0 and 2.
        channel.Override([emphasis, single = single == kSingle.end() ? 0 : single - kSingle.begin()](Settings& s) {
          s.Channel[kToolChannel].PreEmphasisAll = emphasis == "all+de" ? kAllWithDeEmphasis
                                                   : emphasis == "all"  ? kAllPreEmphasis
                                                                        : 0;
          s.Channel[kToolChannel].PreEmphasisDB = static_cast<std::uint8_t>(single);
        });
        break;
      }
      case 'b': {
        const std::string recovery = optarg;
        if (recovery != "none" && recovery != "single") return bad("bit recovery", optarg);
        channel.Override([single = recovery == "single"](Settings& s) {
          s.Channel[kToolChannel].BitRecovery = single ? 1 : 0;
        });
        break;
      }
      case 't': {
        const std::optional<long> dcd = NumberIn(optarg, 0, 100);
        if (!dcd) return bad("carrier-detect threshold", optarg);
        // The carrier-detect threshold is a setting of the whole program, not of channel A.
        channel.Override([dcd = *dcd](Settings& s) { s.DCDThreshold = static_cast<std::uint16_t>(dcd); });
        break;
      }
      case 'c':
        if (std::string(optarg) != "left" && std::string(optarg) != "right") return bad("channel", optarg);
        // Choosing "right" for a mono file is reported later, when ReadAudioChannel finds no
        // second channel.
        options.audioChannel = std::string(optarg) == "right" ? 1 : 0;
        break;
      case 'r': {
        const std::optional<long> rate = NumberIn(optarg, 1000, 65535);
        if (!rate) return bad("sample rate", optarg);
        // Through SetReceiveRate rather than an override, so Build keeps this rate even for the
        // 9600-baud modem.
        channel.SetReceiveRate(static_cast<std::uint16_t>(*rate));
        break;
      }
      case kHex:
        options.hex = true;
        break;
      case kAll:
        options.all = true;
        break;
      case kRefused:
        options.refused = true;
        break;
      case kPairsAfc: {
        const std::optional<long> afc = NumberIn(optarg, 1, 1000);
        if (!afc) return bad("AFC of the additional receivers", optarg);
        channel.Override([afc = *afc](Settings& s) { s.PairsAFC = static_cast<std::int32_t>(afc); });
        break;
      }
      case kLevel:
        options.level = true;
        break;
      case 'h':
        Usage(stdout);
        return 0;
      default:
        Usage(stderr);
        return 2;
    }
  }
  // At least one file must be named; there is no reading from standard input.
  if (optind >= argc) {
    Usage(stderr);
    return 2;
  }

  StderrMessages messages("tonegate-decode");
  // Built only after all options have been taken, so the overrides apply in their command-line
  // order.
  const std::optional<Settings> settings = channel.Build(messages);
  if (!settings) return 2;
  int status = 0;
  for (int i = optind; i < argc; ++i) {
    // An unreadable file sets status 1, but the remaining files are still decoded.
    if (!DecodeFile(argv[i], *settings, options)) status = 1;
  }
  return status;
}
