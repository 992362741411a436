// Helpers of the link tests: an engine-side link connected to the test
// front end, with a receive timeout on its socket so that a faulty
// blocking receive fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/link/exchange.h"
#include "tests/support/fake_frontend.h"

namespace karvo {

// Makes every blocking receive on the socket give up after 10 seconds.
inline void guard_socket(int s) {
  timeval tv{};
  tv.tv_sec = 10;
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Connects a link to the fake and has the fake accept it.
inline void connect_link(Exchange& link, FakeFrontEnd& fe) {
  ASSERT_TRUE(link.Connect("127.0.0.1", fe.port()));
  ASSERT_TRUE(fe.accept()) << fe.error();
  guard_socket(link.socket());
}

// Waits (with a deadline) until the link has at least n bytes pending.
inline bool wait_pending(const Exchange& link, int n) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (link.DataWaiting() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Polls (with a deadline) until a whole message is ready.
inline bool poll_message(Exchange& link) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (link.RecvMsg(false)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Number of times a text occurs in another.
inline int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

}  // namespace karvo
