#pragma once

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace tonegate {

// While one of these lives, what alsa-lib reports on this thread ("ALSA lib pcm.c:2666:(...)
// Unknown PCM default") is collected here instead of being printed on stderr, so that it reaches
// the user once, as part of our own message. Scopes nest. Outside every scope a report becomes
// one line "tonegate: ALSA: ..." on stderr.
class AlsaErrorCapture {
 public:
  AlsaErrorCapture();
  ~AlsaErrorCapture();
  AlsaErrorCapture(const AlsaErrorCapture&) = delete;
  AlsaErrorCapture& operator=(const AlsaErrorCapture&) = delete;

  // ALSA's own words, or empty: the first report, which names the cause ("cannot find card
  // '0'"), and the last, which names what failed ("Unknown PCM default"). The ones between
  // repeat the same failure through each level of the configuration.
  std::string Reason() const;

 private:
  friend void CollectAlsaReport(const char*, int, const char*, int, const char*, ...);

  std::vector<std::string> messages_;
  AlsaErrorCapture* outer_;
};

}  // namespace tonegate
