#include "platform/alsa/alsa_errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tonegate {
namespace {

// alsa-lib's handler carries no context, so the innermost scope of the thread is found here.
thread_local AlsaErrorCapture* innermost = nullptr;

}  // namespace

// alsa-lib's error handler for the whole process, installed with the first scope.
void CollectAlsaReport(const char*, int, const char*, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  if (err != 0) message += std::string(": ") + std::strerror(err);
  if (innermost != nullptr) {
    innermost->messages_.push_back(std::move(message));
  } else {
    std::fprintf(stderr, "tonegate: ALSA: %s\n", message.c_str());
  }
}

AlsaErrorCapture::AlsaErrorCapture() : outer_(innermost) {
  static std::once_flag installed;
  std::call_once(installed, [] { snd_lib_error_set_handler(&CollectAlsaReport); });
  innermost = this;
}

AlsaErrorCapture::~AlsaErrorCapture() {
  innermost = outer_;
}

std::string AlsaErrorCapture::Reason() const {
  if (messages_.empty()) return {};
  if (messages_.size() == 1) return messages_.front();
  return messages_.front() + "; " + messages_.back();
}

}  // namespace tonegate
