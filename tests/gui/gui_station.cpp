/*
 * Builds a test harness around the main window and the engine, with the shared fakes standing in
 * for sound cards, PTT, the two transports and the system. The constructor names the fake devices,
 * writes the settings file if text was given, creates the engine on the fakes and the window, and
 * attaches the window to the engine. Start runs the window's start-up and then empties the log, so
 * tests see only what they cause. Feed pushes interleaved audio through FakeSound one buffer at a
 * time, fires the engine's timer once per 100 ms of audio and plays every queued transmission at
 * once. The free helpers build 16-bit stereo buffers, synthesised AFSK audio, recordings read as
 * mono, and the artifact folder.
 */
#include "gui_station.h"

#include <algorithm>

#include "hdlc_signal.h"
#include "platform/wav/audio_file_reader.h"
#include "support/recordings.h"

namespace tonegate::test {

GuiStation::GuiStation(const std::string& ini)
    : Dir("gui"), Window(std::make_unique<TForm1>(Messages)), settingsFile_(Dir / "tonegate.ini") {
  Ptt.Serial = {"/dev/ttyUSB0"};
  Sound.CaptureNames = {"default", "USB Audio CODEC Analog Stereo Input (hw:1,0)"};
  Sound.PlaybackNames = {"default", "USB Audio CODEC Analog Stereo Output (hw:1,0)"};
  // The file is written before the engine is constructed, because the engine is handed the
  // settings path at construction; with empty text no file is written at all.
  if (!ini.empty()) WriteFile(settingsFile_, ini);
  Tnc = std::make_unique<Engine>(EnginePorts{Sound, Ptt, Agw, Kiss, *Window, System, Time, Dice},
                                 settingsFile_);
  Window->Attach(*Tnc);
}

GuiStation::~GuiStation() {
  // Shutdown runs while engine and window both still exist; the engine is then destroyed before
  // the window it was given as a port.
  Window->Shutdown();
  Tnc.reset();
  Window.reset();
}

void GuiStation::Start() {
  Window->Start();
  Log.clear();
}

void GuiStation::Feed(const std::vector<std::int16_t>& interleaved) {
  std::vector<std::int16_t> buffer(kBufferSamples);
  for (std::size_t first = 0; first < interleaved.size(); first += kBufferSamples) {
    const std::size_t count = std::min<std::size_t>(kBufferSamples, interleaved.size() - first);
    // Zeroing the whole buffer each time pads a short last chunk with silence instead of leaving
    // samples from the previous chunk.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy_n(interleaved.begin() + static_cast<std::ptrdiff_t>(first), count, buffer.begin());
    // Audio time, not wall time, drives the timer: a buffer of 1024 frames at 11025 Hz would add
    // about 92.9 ms. Subtracting 100 rather than resetting keeps the remainder, so ticks do not
    // drift, and at most one tick fires per buffer.
    sinceTickMs_ += kBufferFrames * 1000.0 / Tnc->Config().RXSampleRate;
    if (sinceTickMs_ >= 100) {
      sinceTickMs_ -= 100;
      Tnc->TimerFired();
    }
    Sound.Capture(buffer);
    for (int channel = 1; channel <= kChannelCount; ++channel) {
      while (!Sound.Queued[channel].empty()) Sound.PlayOne(channel);
    }
  }
}

void GuiStation::FeedSilence(int buffers) {
  Feed(std::vector<std::int16_t>(static_cast<std::size_t>(buffers) * kBufferSamples, 0));
}

std::vector<std::int16_t> Stereo(const std::vector<float>& left, const std::vector<float>& right) {
  // The shorter side is padded with zeros, so with the default empty right side the right channel
  // is silent.
  const std::size_t frames = std::max(left.size(), right.size());
  std::vector<std::int16_t> stereo(2 * frames, 0);
  // Clamping before the cast keeps the float-to-int16 conversion in range; any fraction is
  // truncated toward zero.
  const auto sample = [](float v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f)); };
  for (std::size_t i = 0; i < left.size(); ++i) stereo[2 * i] = sample(left[i]);
  for (std::size_t i = 0; i < right.size(); ++i) stereo[2 * i + 1] = sample(right[i]);
  return stereo;
}

std::vector<float> AfskAudio(const std::vector<std::string>& frames, double baud, double mark, double space) {
  std::vector<float> audio = AfskSamples(NrziLevels(HdlcBits(frames, 24, 4)), 11025, baud, mark, space, 9000);
  // 2048 zero samples follow the last frame, so the decoder gets trailing silence after the final
  // flag.
  audio.resize(audio.size() + 2048, 0.0f);
  return audio;
}

std::vector<float> CorpusAudio(const std::string& name) {
  const std::filesystem::path path = Recording(name);
  // A recording that cannot be found and a file that fails to open both give an empty vector; the
  // reason text is dropped.
  if (path.empty()) return {};
  std::string reason;
  const std::unique_ptr<AudioFileReader> reader = AudioFileReader::Open(path.string(), 11025, reason);
  if (!reader) return {};
  std::vector<float> mono;
  std::vector<std::int16_t> chunk(2 * 4096);
  // Read returns the number of frames read, and the loop ends when it returns 0; only the first
  // sample of each interleaved frame is kept, giving mono.
  while (const std::size_t frames = reader->Read(chunk)) {
    for (std::size_t i = 0; i < frames; ++i) mono.push_back(chunk[2 * i]);
  }
  return mono;
}

std::filesystem::path ArtifactDir() {
  const std::filesystem::path dir = std::filesystem::path(TONEGATE_BINARY_DIR) / "test-artifacts";
  // create_directories does not fail when the folder is already there, so every call returns the
  // same path.
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace tonegate::test
