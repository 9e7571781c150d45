// Compact writer. Strings are copied in runs of bytes that need no escape.
// Floating numbers are laid out by format_float() (json/number_format.h).
#include "json/writer.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "json/number_format.h"

namespace kvar::json {
namespace {

// For each byte: 0 when written as it is, else the letter after the
// backslash ('u' for the \u00xx form).
struct EscapeTable {
  char escape[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) escape[c] = 'u';
    escape[static_cast<unsigned char>('\b')] = 'b';
    escape[static_cast<unsigned char>('\t')] = 't';
    escape[static_cast<unsigned char>('\n')] = 'n';
    escape[static_cast<unsigned char>('\f')] = 'f';
    escape[static_cast<unsigned char>('\r')] = 'r';
    escape[static_cast<unsigned char>('"')] = '"';
    escape[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr EscapeTable kEscapes;

// Marks (bit 7 of each byte) the bytes of `x` that need an escape: the
// controls below 0x20, the quotation mark and the backslash. Exact per byte.
inline uint64_t escape_marks(uint64_t x, uint64_t* controls) {
  constexpr uint64_t k7F = 0x7F7F7F7F7F7F7F7FULL;
  constexpr uint64_t k80 = 0x8080808080808080ULL;
  const uint64_t low = x & k7F;
  *controls = ~((low + 0x6060606060606060ULL) | x) & k80;
  const uint64_t q = x ^ 0x2222222222222222ULL;
  const uint64_t b = x ^ 0x5C5C5C5C5C5C5C5CULL;
  const uint64_t quotes = ~(((q & k7F) + k7F) | q) & k80;
  const uint64_t backslashes = ~(((b & k7F) + k7F) | b) & k80;
  return *controls | quotes | backslashes;
}

// Index of the first byte, in memory order, whose mark is set.
inline size_t first_marked(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<size_t>(std::countr_zero(marks) / 8);
  } else {
    return static_cast<size_t>(std::countl_zero(marks) / 8);
  }
}

inline uint64_t load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Bytes added by escaping `c` (0 when it is written as it is).
inline size_t escape_growth(char c) {
  const char e = kEscapes.escape[static_cast<unsigned char>(c)];
  return e == 0 ? 0 : e == 'u' ? 5 : 1;
}

inline char* put_escape(char* o, char c) {
  const char e = kEscapes.escape[static_cast<unsigned char>(c)];
  *o++ = '\\';
  if (e == 'u') {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto u = static_cast<unsigned char>(c);
    *o++ = 'u';
    *o++ = '0';
    *o++ = '0';
    *o++ = kHex[u >> 4];
    *o++ = kHex[u & 0xF];
  } else {
    *o++ = e;
  }
  return o;
}

// Writes the escaped form of `s` to `o`, which has room for at least
// kMaxEscapeGrowth times its size, and returns the end. While eight input
// bytes remain, at least eight bytes of room do too, so whole words may be
// stored before only part of them is kept.
constexpr size_t kMaxEscapeGrowth = 6;

char* escape_into(std::string_view s, char* o) {
  const char* p = s.data();
  const char* const end = p + s.size();
  while (p + 8 <= end) {
    uint64_t controls;
    const uint64_t x = load8(p);
    const uint64_t marks = escape_marks(x, &controls);
    std::memcpy(o, &x, 8);
    if (marks == 0) {
      o += 8;
      p += 8;
      continue;
    }
    const size_t plain = first_marked(marks);
    o += plain;
    p += plain;
    o = put_escape(o, *p++);
  }
  for (; p != end; ++p) {
    if (escape_growth(*p) == 0) {
      *o++ = *p;
    } else {
      o = put_escape(o, *p);
    }
  }
  return o;
}

// Appends the escaped form of `s` without quotes: a first pass sizes the
// output exactly, eight bytes at a time, and escape_into() fills it.
void write_escaped(std::string_view s, std::string& out) {
  const char* p = s.data();
  const char* const end = p + s.size();
  size_t extra = 0;
  for (; p + 8 <= end; p += 8) {
    uint64_t controls;
    const uint64_t marks = escape_marks(load8(p), &controls);
    if (marks == 0) continue;
    if (controls == 0) {
      // One mark bit per byte: summing the bytes counts them, without a
      // popcount instruction that not every target has.
      extra += static_cast<size_t>(((marks >> 7) * 0x0101010101010101ULL) >> 56);
    } else {
      for (int k = 0; k < 8; ++k) extra += escape_growth(p[k]);
    }
  }
  for (; p != end; ++p) extra += escape_growth(*p);

  const size_t start = out.size();
  if (extra == 0) {
    out.append(s);
    return;
  }
  // escape_into() may store whole words past the exact end: keep room.
  out.resize(start + s.size() + extra + 8);
  char* const o = escape_into(s, out.data() + start);
  out.resize(static_cast<size_t>(o - out.data()));
}

void write_string(std::string_view s, std::string& out) {
  out.push_back('"');
  write_escaped(s, out);
  out.push_back('"');
}

// Where a streamed write sends its pieces.
struct Stream {
  size_t chunk;
  const std::function<Status(std::string_view)>* flush;
  Status status;
  std::unique_ptr<char[]> scratch;  // escaped text of one segment, made once

  void send(std::string& buffer) {
    if (status.ok() && !buffer.empty()) status = (*flush)(buffer);
    buffer.clear();
  }
  void maybe_send(std::string& buffer) {
    if (buffer.size() >= chunk) send(buffer);
  }
};

// Input bytes escaped at a time when a large text is written as a string.
constexpr size_t kEscapeSegment = 512 * 1024;

// A raw text in a streamed write: a large one is handed on without a copy,
// or escaped a segment at a time into scratch memory that is never
// zero-filled, and handed on from there.
void stream_raw(const RawJson& raw, std::string& buffer, Stream& stream) {
  const std::string_view text = *raw.text;
  if (!raw.as_string) {
    if (buffer.size() + text.size() < stream.chunk) {
      buffer.append(text);
      return;
    }
    stream.send(buffer);
    if (stream.status.ok() && !text.empty()) stream.status = (*stream.flush)(text);
    return;
  }
  buffer.push_back('"');
  if (text.size() < kEscapeSegment) {
    write_escaped(text, buffer);
  } else {
    if (!stream.scratch) {
      // new char[n], not new char[n](): the memory is not zero-filled.
      stream.scratch.reset(new char[kEscapeSegment * kMaxEscapeGrowth]);
    }
    stream.send(buffer);
    for (size_t pos = 0; pos < text.size() && stream.status.ok(); pos += kEscapeSegment) {
      const char* const begin = stream.scratch.get();
      const char* const end = escape_into(text.substr(pos, kEscapeSegment), stream.scratch.get());
      stream.status = (*stream.flush)(std::string_view(begin, static_cast<size_t>(end - begin)));
    }
  }
  buffer.push_back('"');
}

template <class Int>
void write_integer(Int i, std::string& out) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, static_cast<size_t>(r.ptr - buf));
}

void write_float(double d, std::string& out) {
  char buf[kMaxFloatText];
  out.append(buf, static_cast<size_t>(format_float(d, buf) - buf));
}

// Writes `value` into `out`; with a `stream`, large texts go out in pieces.
void write_value(const Value& value, std::string& out, Stream* stream) {
  switch (value.kind()) {
    case Value::Kind::kNull:
      out.append("null");
      break;
    case Value::Kind::kBool:
      out.append(value.as_bool() ? "true" : "false");
      break;
    case Value::Kind::kUnsigned:
      write_integer(value.as_unsigned(), out);
      break;
    case Value::Kind::kNegative:
      write_integer(value.as_negative(), out);
      break;
    case Value::Kind::kFloat:
      write_float(value.as_float(), out);
      break;
    case Value::Kind::kString:
      write_string(value.as_string(), out);
      break;
    case Value::Kind::kArray: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out, stream);
        if (stream != nullptr) stream->maybe_send(out);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::kObject: {
      out.push_back('{');
      bool first = true;
      for (const Member& m : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(m.key, out);
        out.push_back(':');
        write_value(m.value, out, stream);
        if (stream != nullptr) stream->maybe_send(out);
      }
      out.push_back('}');
      break;
    }
    case Value::Kind::kRaw: {
      const RawJson& raw = value.as_raw();
      if (stream != nullptr) {
        stream_raw(raw, out, *stream);
      } else if (raw.as_string) {
        write_string(*raw.text, out);
      } else {
        out.append(*raw.text);
      }
      break;
    }
  }
}

}  // namespace

void write(const Value& value, std::string& out) {
  write_value(value, out, nullptr);
}

Status write_streamed(const Value& value, std::string_view terminator, std::string& buffer,
                      size_t chunk, const std::function<Status(std::string_view)>& flush) {
  Stream stream{chunk == 0 ? 1 : chunk, &flush, {}, nullptr};
  buffer.clear();
  write_value(value, buffer, &stream);
  buffer.append(terminator);
  stream.send(buffer);
  return stream.status;
}

std::string to_string(const Value& value) {
  std::string out;
  out.reserve(64);
  write_value(value, out, nullptr);
  return out;
}

}  // namespace kvar::json
