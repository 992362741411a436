// Captures what the process writes on standard error (file descriptor 2,
// C stdio and iostreams alike) while the object lives.
#pragma once

#include <string>

namespace karvo {

class CaptureStderr {
 public:
  CaptureStderr();
  ~CaptureStderr();
  CaptureStderr(const CaptureStderr&) = delete;
  CaptureStderr& operator=(const CaptureStderr&) = delete;

  // What was written so far (capture goes on).
  std::string text();

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace karvo
