// A growable block of bytes filled at its end, for texts of any size: an
// answer received from a peer, or a text written straight into it. Its
// bytes are never zero-filled; where the system can, a large block is mapped
// on its own, backed by huge pages, and grown by moving its pages rather
// than copying its bytes (the platform files hold how). Running out of
// memory throws std::bad_alloc, as the standard containers do.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace kvar {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { release(); }

  // Makes the capacity at least `capacity` bytes; never shrinks it.
  void reserve(size_t capacity);

  // Where the next bytes go: room() bytes after the last held byte.
  char* end() { return data_ + size_; }
  size_t room() const { return capacity_ - size_; }
  // Counts `count` more bytes, written at end(), as held; count <= room().
  void grow_by(size_t count) { size_ += count; }

  // Keeps only the first `size` bytes; size <= size().
  void truncate(size_t size) { size_ = size; }

  char* data() { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }

  // Hands the memory back; the buffer is empty again.
  void release() {
    if (data_ != nullptr) free_block(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

 private:
  // The platform's part: a block of `capacity` bytes holding the first
  // `used` bytes of `data` (a block of `old_capacity` bytes, or null), or
  // null when memory runs out (`data` is then still valid); and its release.
  static char* resize_block(char* data, size_t used, size_t old_capacity, size_t capacity);
  static void free_block(char* data, size_t capacity);

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace kvar
