#pragma once

#include <deque>
#include <string>
#include <vector>

#include "config/settings.h"
#include "dsp/accepted_frames.h"
#include "dsp/hdlc_transmit.h"

namespace tonegate::test {

// The data bits of frames as a transmitter sends them: flags, each frame bit-stuffed (least
// significant bit first), one flag between frames, closing flags.
std::vector<int> HdlcBits(const std::vector<std::string>& frames, int leadingFlags = 4,
                          int trailingFlags = 2);

// A transmit list: hands out its frames in order, records the channel of every request and counts
// the frames reported done.
class FrameQueue final : public TxFrameSource {
 public:
  FrameQueue() = default;
  explicit FrameQueue(std::deque<std::string> frames) : Frames(std::move(frames)) {}
  std::optional<std::string> TakeTxFrame(int channel) override;
  void TxFrameDone(int) override { ++Done; }

  std::deque<std::string> Frames;
  std::vector<int> Channels;
  int Done = 0;
};

// NRZI: a 0 bit changes the level, a 1 bit keeps it.
std::vector<int> NrziLevels(const std::vector<int>& bits, int startLevel = 0);

// Continuous-phase FSK: level 1 at the mark tone, level 0 at the space tone, scaled like 16-bit
// samples.
std::vector<float> AfskSamples(const std::vector<int>& levels, double rate, double baud, double mark,
                               double space, double amplitude = 8000);

// A frame with a good FCS: a UI frame from the callsigns with the given information.
std::string TestFrame(const std::string& info, const std::string& path = "APRS,N0CALL-7");

// The transmissions of channel 1's modulator, each sending its frames, separated and surrounded by
// gap samples of silence, scaled like 16-bit samples: what a receiving station would capture.
std::vector<float> ModulatedSamples(const Settings& settings,
                                    const std::vector<std::vector<std::string>>& transmissions,
                                    double amplitude = 8000, std::size_t gap = 2048);

// Adds white Gaussian noise of the given standard deviation.
void AddNoise(std::vector<float>& samples, double deviation, unsigned seed);

// Settings of channel 1 with the modem type applied; 48000 Hz for the 9600-baud modem.
Settings ModemSettings(int modemType);

// Runs the samples through a channel receiver buffer by buffer (the last one padded with
// silence, then one buffer of silence) and collects what it hands on.
std::vector<ReceivedFrame> ReceiveAll(const Settings& settings, const std::vector<float>& samples);

}  // namespace tonegate::test
