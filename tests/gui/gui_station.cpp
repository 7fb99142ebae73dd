#include "gui_station.h"

#include <algorithm>

#include "hdlc_signal.h"
#include "platform/wav/audio_file_reader.h"

namespace tonegate::test {

std::optional<SoundError> FakeSound::OpenCapture(const SoundDevice&, unsigned rate, unsigned) {
  log_.push_back("capture open " + std::to_string(rate));
  return std::nullopt;
}

std::optional<SoundError> FakeSound::OpenPlayback(int channel, const SoundDevice&, unsigned, unsigned) {
  log_.push_back("playback open " + std::to_string(channel));
  return std::nullopt;
}

void FakeSound::ClosePlayback(int channel) {
  log_.push_back("playback close " + std::to_string(channel));
  pending_[channel] = 0;
}

void FakeSound::PlayAll() {
  for (int channel = 1; channel <= kChannelCount; ++channel) {
    while (pending_[channel] > 0) {
      --pending_[channel];
      events_->PlaybackBufferDone(channel);
    }
  }
}

void FakePtt::OpenPttPort(const PttSettings& settings) {
  log_.push_back("ptt open " + settings.PTT);
  open_ = settings.PTT != "NONE";
}

void FakePtt::ClosePttPort() {
  log_.push_back("ptt close");
  open_ = false;
}

bool FakeTransport::Listen(const std::string&, std::uint16_t port) {
  log_.push_back("listen " + std::to_string(port));
  return true;
}

GuiStation::GuiStation(const std::string& ini)
    : Dir("gui"), Window(std::make_unique<TForm1>(Messages)), settingsFile_(Dir / "tonegate.ini") {
  if (!ini.empty()) WriteFile(settingsFile_, ini);
  Tnc = std::make_unique<Engine>(EnginePorts{Sound, Ptt, Agw, Kiss, *Window, System, Time, Dice},
                                 settingsFile_);
  Window->Attach(*Tnc);
}

GuiStation::~GuiStation() {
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
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy_n(interleaved.begin() + static_cast<std::ptrdiff_t>(first), count, buffer.begin());
    sinceTickMs_ += kBufferFrames * 1000.0 / Tnc->Config().RXSampleRate;
    if (sinceTickMs_ >= 100) {
      sinceTickMs_ -= 100;
      Tnc->TimerFired();
    }
    Tnc->CaptureBufferReady(buffer, kBufferBytes);
    Sound.PlayAll();
  }
}

void GuiStation::FeedSilence(int buffers) {
  Feed(std::vector<std::int16_t>(static_cast<std::size_t>(buffers) * kBufferSamples, 0));
}

std::vector<std::int16_t> Stereo(const std::vector<float>& left, const std::vector<float>& right) {
  const std::size_t frames = std::max(left.size(), right.size());
  std::vector<std::int16_t> stereo(2 * frames, 0);
  const auto sample = [](float v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f)); };
  for (std::size_t i = 0; i < left.size(); ++i) stereo[2 * i] = sample(left[i]);
  for (std::size_t i = 0; i < right.size(); ++i) stereo[2 * i + 1] = sample(right[i]);
  return stereo;
}

std::vector<float> AfskAudio(const std::vector<std::string>& frames, double baud, double mark, double space) {
  std::vector<float> audio = AfskSamples(NrziLevels(HdlcBits(frames, 24, 4)), 11025, baud, mark, space, 9000);
  audio.resize(audio.size() + 2048, 0.0f);
  return audio;
}

std::vector<float> CorpusAudio(const std::string& name) {
  const std::filesystem::path path =
      std::filesystem::path(TONEGATE_SOURCE_DIR) / ".." / "shared" / "corpus" / name;
  std::string reason;
  const std::unique_ptr<AudioFileReader> reader = AudioFileReader::Open(path.string(), 11025, reason);
  if (!reader) return {};
  std::vector<float> mono;
  std::vector<std::int16_t> chunk(2 * 4096);
  while (const std::size_t frames = reader->Read(chunk)) {
    for (std::size_t i = 0; i < frames; ++i) mono.push_back(chunk[2 * i]);
  }
  return mono;
}

std::filesystem::path ArtifactDir() {
  const std::filesystem::path dir = std::filesystem::path(TONEGATE_BINARY_DIR) / "test-artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace tonegate::test
