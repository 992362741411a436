// Replays one fuzz target on every file of its seeds (corpus/<target>/) and
// of its findings (regressions/<target>/), in the ordinary build: each input
// must run to its end (a data error is an accepted end) with no sanitizer
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A single allocation beyond the fuzz runs' memory limit is a finding there;
// here AddressSanitizer reports it likewise instead of granting it.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }

namespace {

namespace fs = std::filesystem;

std::vector<std::string> inputs() {
  std::vector<std::string> files;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path d = fs::path(KARVO_FUZZ_DIR) / kind / KARVO_FUZZ_TARGET;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(d, ec))
      if (e.is_regular_file()) files.push_back(fs::relative(e.path(), KARVO_FUZZ_DIR).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, RunsToItsEnd) {
  std::ifstream f(fs::path(KARVO_FUZZ_DIR) / GetParam(), std::ios::binary);
  ASSERT_TRUE(f.is_open()) << GetParam();
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), 0);
}

std::string case_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string n = info.param;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzReplay, ::testing::ValuesIn(inputs()), case_name);

TEST(FuzzSeeds, TheTargetHasSeeds) {
  const fs::path d = fs::path(KARVO_FUZZ_DIR) / "corpus" / KARVO_FUZZ_TARGET;
  EXPECT_TRUE(fs::is_directory(d) && !fs::is_empty(d)) << d;
}

}  // namespace
