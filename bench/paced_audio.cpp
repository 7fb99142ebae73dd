// Copies raw audio to stdout at the pace of its sample rate, as a sound card delivers it, for a
// program that reads its receive audio from a pipe and has no clock of its own for it (Dire Wolf
// on stdin). The pace follows the monotonic clock, so it does not drift.
//   paced_audio RATE BYTES_PER_SAMPLE_FRAME FILE
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: paced_audio RATE BYTES_PER_SAMPLE_FRAME FILE\n");
    return 2;
  }
  const long rate = std::atol(argv[1]);
  const long frameBytes = std::atol(argv[2]);
  std::ifstream in(argv[3], std::ios::binary);
  if (rate <= 0 || frameBytes <= 0 || !in) {
    std::fprintf(stderr, "paced_audio: cannot read %s\n", argv[3]);
    return 1;
  }
  // 20 ms pieces.
  const long piece = rate / 50;
  std::vector<char> buffer(static_cast<std::size_t>(piece * frameBytes));
  const auto start = std::chrono::steady_clock::now();
  for (long written = 0;; written += piece) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(written * 1'000'000 / rate));
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    for (std::size_t done = 0; done < got;) {
      const ssize_t n = ::write(STDOUT_FILENO, buffer.data() + done, got - done);
      if (n <= 0) return 1;
      done += static_cast<std::size_t>(n);
    }
  }
  return 0;
}
