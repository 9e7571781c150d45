// The receive buffer: bytes written at its end survive every growth, from
// the heap into a block of its own and on through later growth, and moving
// or releasing it hands the memory on or back exactly once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "base/byte_buffer.h"

namespace kvar {
namespace {

// Fills `buffer` to `size` bytes, in receives of `step` bytes, with a
// pattern that shows any byte lost or moved.
void fill_to(ByteBuffer& buffer, size_t size, size_t step) {
  while (buffer.size() < size) {
    if (buffer.room() == 0) buffer.reserve(2 * buffer.capacity() + step);
    const size_t n = std::min({step, buffer.room(), size - buffer.size()});
    for (size_t i = 0; i < n; ++i) {
      const size_t at = buffer.size() + i;
      buffer.end()[i] = static_cast<char>((at * 131) ^ (at >> 13));
    }
    buffer.grow_by(n);
  }
}

// True when the first `size` bytes (all of them by default) are the pattern.
bool holds_pattern(const ByteBuffer& buffer, size_t size = std::string_view::npos) {
  const std::string_view bytes = buffer.view().substr(0, size);
  for (size_t at = 0; at < bytes.size(); ++at) {
    if (bytes[at] != static_cast<char>((at * 131) ^ (at >> 13))) return false;
  }
  return true;
}

TEST(ByteBuffer, BytesSurviveEveryGrowth) {
  // Growth in small steps, in one jump from the heap to far beyond, and
  // past the size where a block becomes one of its own.
  const struct {
    size_t first_reserve;
    size_t size;
    size_t step;
  } cases[] = {
      {1, 100 << 10, 4096},
      {64 << 10, 3 << 20, 64 << 10},
      {64 << 10, 40 << 20, 1 << 20},
      {1 << 20, 9 << 20, 64 << 10},
      {(4 << 20) - 1, 12 << 20, 1 << 20},
  };
  for (const auto& c : cases) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(buffer.room(), 0u);
    buffer.reserve(c.first_reserve);
    EXPECT_EQ(buffer.capacity(), c.first_reserve);
    fill_to(buffer, c.size, c.step);
    EXPECT_EQ(buffer.size(), c.size);
    EXPECT_TRUE(holds_pattern(buffer)) << c.size;
    // A smaller reserve changes nothing.
    const size_t capacity = buffer.capacity();
    buffer.reserve(1);
    EXPECT_EQ(buffer.capacity(), capacity);
    // One exact jump well beyond, as for an announced length.
    buffer.reserve(capacity + (50 << 20));
    EXPECT_EQ(buffer.room(), capacity + (50 << 20) - c.size);
    std::memset(buffer.end(), 'x', buffer.room());
    buffer.grow_by(buffer.room());
    EXPECT_TRUE(holds_pattern(buffer, c.size));
    EXPECT_EQ(buffer.view().substr(c.size).find_first_not_of('x'), std::string_view::npos);
  }
}

TEST(ByteBuffer, MovingHandsTheBlockOnAndReleaseEmptiesIt) {
  for (const size_t size : {size_t{1000}, size_t{6} << 20}) {
    ByteBuffer first;
    fill_to(first, size, 64 << 10);
    const char* const data = first.view().data();
    ByteBuffer second(std::move(first));
    EXPECT_EQ(second.view().data(), data);
    EXPECT_EQ(second.size(), size);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(first.capacity(), 0u);

    ByteBuffer third;
    fill_to(third, 5000, 100);
    third = std::move(second);
    EXPECT_EQ(third.view().data(), data);
    EXPECT_TRUE(holds_pattern(third));

    third.release();
    EXPECT_EQ(third.size(), 0u);
    EXPECT_EQ(third.capacity(), 0u);
    // Usable again after release.
    fill_to(third, 300, 7);
    EXPECT_TRUE(holds_pattern(third));
  }
}

}  // namespace
}  // namespace kvar
