/*
 * Points descriptor 2 at an unlinked temporary file and puts the saved original back on
 * destruction.
 */
#include "tests/support/capture_stderr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace karvo {

CaptureStderr::CaptureStderr() {
  std::cerr.flush();
  std::fflush(stderr);
  char name[] = "/tmp/karvo_stderr_XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) return;
  ::unlink(name);
  saved_ = ::dup(2);
  ::dup2(file_, 2);
}

CaptureStderr::~CaptureStderr() {
  // Flushed while descriptor 2 is still the file; buffered text would otherwise reach the restored
  // target.
  std::cerr.flush();
  std::fflush(stderr);
  if (saved_ >= 0) {
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  if (file_ >= 0) ::close(file_);
}

std::string CaptureStderr::text() {
  std::cerr.flush();
  std::fflush(stderr);
  std::string out;
  if (file_ < 0) return out;
  char buf[4096];
  off_t at = 0;
  for (;;) {
    // pread leaves the offset shared with descriptor 2 alone, so later writes still append.
    const ssize_t n = ::pread(file_, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace karvo
