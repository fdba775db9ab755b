#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstdint>
#include <fstream>

#include "common/alloc.hpp"
#include "common/buffer.hpp"
#include "common/out_of_memory.hpp"

namespace qv {
namespace {

// The size asked for by the OutOfMemory that `allocate` throws, 0 if none.
template <class F>
std::size_t failed_size(F&& allocate) {
  // Other exception types are not caught here, so they leave the helper and fail the calling test.
  try {
    allocate();
  } catch (const OutOfMemory& error) {
    return error.bytes();
  }
  return 0;
}

TEST(Allocation, FailuresThrowOutOfMemoryWithTheSizeInsteadOfAborting) {
  volatile std::size_t huge = std::size_t{1} << 61;  // not a constant: no size warning at compile time
  // The expected sizes are bytes, not elements: 2^59 doubles of 8 bytes make 2^62.
  EXPECT_EQ(failed_size([] {
              Vec<double> v;
              v.reserve(std::size_t{1} << 59);
            }),
            std::size_t{1} << 62);
  EXPECT_EQ(failed_size([] {
              ScratchVec<std::uint32_t> v;
              v.resize(std::size_t{1} << 60);
            }),
            std::size_t{1} << 62);
  // 2^61 doubles would need 2^64 bytes, one more than SIZE_MAX.
  EXPECT_EQ(failed_size([&] { Buffer<double> b(huge); }), SIZE_MAX);  // bytes overflow
  EXPECT_EQ(failed_size([&] { Buffer<std::int32_t> b(huge); }), std::size_t{1} << 63);
  // The extra byte holds the terminating null.
  EXPECT_EQ(failed_size([] {
              String s;
              s.reserve(std::size_t{1} << 62);
            }),
            (std::size_t{1} << 62) + 1);
}

// Twice the machine's memory and swap, in whole MiB: within the address
// space, but more than the kernel could ever back.
std::size_t beyond_memory_and_swap() {
  struct sysinfo info{};
  if (sysinfo(&info) != 0) return 0;
  const std::size_t bytes = 2 * (static_cast<std::size_t>(info.totalram) + info.totalswap) * info.mem_unit;
  return bytes & ~((std::size_t{1} << 20) - 1);
}

TEST(Allocation, BlocksTheKernelCouldNeverBackThrowOutOfMemory) {
  int overcommit = 0;
  std::ifstream("/proc/sys/vm/overcommit_memory") >> overcommit;
  if (overcommit == 1) GTEST_SKIP() << "the kernel backs every mapping";
  const std::size_t bytes = beyond_memory_and_swap();
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(failed_size([&] { Buffer<double> b(bytes / sizeof(double)); }), bytes);
  EXPECT_EQ(failed_size([&] {
              Vec<std::uint8_t> v;
              v.reserve(bytes);
            }),
            bytes);
  EXPECT_EQ(failed_size([] { Buffer<double> b(std::size_t{1} << 24); }), 0u);  // 128 MiB, never touched
}

TEST(Allocation, BlocksAreAlignedAndUsable) {
  Buffer<double> buffer(1000);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % 16, 0u);
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<double>(i);
  EXPECT_EQ(buffer[999], 999.0);
  void* wide = allocate_bytes(100, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  free_bytes(wide);
}

}  // namespace
}  // namespace qv
