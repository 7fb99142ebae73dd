// Audio files from outside: the reader behind --audio-in (libsndfile's formats, resampled to the
// receive rate) and the tools' reader, on whatever bytes a file may hold.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "audio_file.h"
#include "fuzz_input.h"
#include "platform/wav/audio_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tonegate;
  fuzz::FuzzInput input(data, size);
  // The receive rate: the usual one, so a file at 11025 Hz passes unchanged, or one that makes
  // every file go through the resampler.
  const unsigned rate = (input.Byte() & 1) != 0 ? 11025 : 8000;
  const std::string_view file = input.Rest();
  const int fd = ::memfd_create("audio", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size())) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string reason;
    if (const std::unique_ptr<AudioFileReader> reader = AudioFileReader::Open(path, rate, reason)) {
      std::array<std::int16_t, 1024> buffer{};
      // Fewer frames than asked only at the end: the file's length bounds the loop.
      while (reader->Read(buffer) == buffer.size() / 2) {
      }
    }
    ReadAudioChannel(path, 1, rate, reason);
  }
  ::close(fd);
  return 0;
}
