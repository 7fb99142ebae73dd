// What alsa-lib itself reports reaches the user once, inside our message, instead of as raw
// "ALSA lib ..." lines on stderr.
#include "platform/alsa/alsa_errors.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/alsa/alsa_sound.h"
#include "support/temp_dir.h"

namespace tonegate {
namespace {

// What the code run by it writes to stderr.
template <typename Code>
std::string Stderr(const test::TempDir& dir, Code code) {
  const std::filesystem::path file = dir / "stderr.txt";
  // Flushing first sends anything already buffered for stderr to the real stream, not into the
  // capture file.
  std::fflush(stderr);
  // This duplicate keeps the original stderr so it can be put back after the code has run.
  const int saved = ::dup(STDERR_FILENO);
  std::FILE* sink = std::fopen(file.c_str(), "w");
  ::dup2(::fileno(sink), STDERR_FILENO);
  code();
  // Flushing again moves whatever the code wrote through stdio into the file before stderr is
  // restored.
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // The sink is closed before reading, so the file holds everything that was written.
  std::fclose(sink);
  return test::ReadFile(file);
}

TEST(AlsaErrors, AnUnknownDeviceIsOneMessageWithAlsasReason) {
  const test::TempDir dir("alsa-errors");
  AlsaSound sound;
  std::optional<SoundError> error;
  const std::string printed = Stderr(dir, [&] {
    error = sound.OpenCapture({0, "tonegate-no-such-pcm"}, 11025, 8);
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Code, 2);
  EXPECT_EQ(error->Reason,
            "tonegate-no-such-pcm: No such file or directory; ALSA: Unknown PCM tonegate-no-such-pcm");
  // An empty capture shows that alsa-lib's own report was folded into Reason and never printed.
  EXPECT_EQ(printed, "");
}

TEST(AlsaErrors, ScopesNestAndOutsideThemAReportIsOneLine) {
  const test::TempDir dir("alsa-errors-scopes");
  snd_pcm_t* pcm = nullptr;
  std::string outer;
  std::string inner;
  const std::string printed = Stderr(dir, [&] {
    {
      const AlsaErrorCapture outerScope;
      snd_pcm_open(&pcm, "tonegate-outer", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
      {
        const AlsaErrorCapture innerScope;
        snd_pcm_open(&pcm, "tonegate-inner", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        // Reason is read while the scope is still alive; the inner scope sees only the failure
        // that happened inside it.
        inner = innerScope.Reason();
      }
      // The outer scope's Reason does not contain the inner failure, so nested scopes keep their
      // messages apart.
      outer = outerScope.Reason();
    }
    snd_pcm_open(&pcm, "tonegate-outside", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  });
  EXPECT_EQ(inner, "Unknown PCM tonegate-inner");
  EXPECT_EQ(outer, "Unknown PCM tonegate-outer");
  // Once every scope has ended, a failure is printed as a single line with the "tonegate: ALSA: "
  // prefix.
  EXPECT_EQ(printed, "tonegate: ALSA: Unknown PCM tonegate-outside\n");
}

}  // namespace
}  // namespace tonegate
