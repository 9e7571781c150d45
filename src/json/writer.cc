// Compact writer. Strings are copied in runs of bytes that need no escape;
// long ones are escaped by a byte-shuffle kernel where the processor has one
// (json/escape_shuffle.h).
// Bytes are escaped and floating numbers laid out by the canonical rules
// (json/canonical_rules.h).
#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/check.h"
#include "json/canonical_rules.h"
#include "json/escape_shuffle.h"
#include "json/scan.h"

namespace kvar::json {
namespace {

// Writes the escaped form of `s` to `o`, which has room for at least
// kMaxEscapeGrowth times its size, and returns the end. While a block of
// input bytes remains, at least a block of room does too, so whole blocks
// may be stored before only part of them is kept.
constexpr size_t kMaxEscapeGrowth = kMaxEscape;

// Text dense with quotes has several bytes to escape in most blocks. A
// quote or backslash only needs a backslash before it: the block is stored,
// then for each one a backslash is written over it and the block is stored
// again from that byte on, one byte further. Those stores read up to a block
// past the current one, so this walk stops two blocks before the end; it
// takes two blocks a step while it can. A block with a control is written a
// byte at a time. `limit` is the end of the room; each store of a whole
// block checks that it stays inside.
template <scan::Path kPath>
char* escape_into(std::string_view s, char* o, const char* limit) {
  using Scan = scan::Scanner<kPath>;
  constexpr size_t kWidth = Scan::kWidth;
  const char* p = s.data();
  const char* const end = p + s.size();
  // The walk goes on while more than two blocks remain.
  const char* const last = end - std::min(s.size(), 2 * kWidth);
  auto block = [&](const char* b) {
    typename Scan::Mask controls;
    typename Scan::Mask marks = Scan::quotes_and_backslashes(b, controls);
    if (controls != 0) [[unlikely]] {
      for (size_t i = 0; i < kWidth; ++i) o = put_byte(o, b[i]);
      return;
    }
    KVAR_CHECK(limit - o >= static_cast<std::ptrdiff_t>(kWidth));
    std::memcpy(o, b, kWidth);
    while (marks != 0) {
      const size_t at = Scan::first(marks);
      o[at] = '\\';
      ++o;
      KVAR_CHECK(limit - (o + at) >= static_cast<std::ptrdiff_t>(kWidth));
      std::memcpy(o + at, b + at, kWidth);
      marks = Scan::drop_first(marks);
    }
    o += kWidth;
  };
  while (last - p > static_cast<std::ptrdiff_t>(kWidth)) {
    block(p);
    block(p + kWidth);
    p += 2 * kWidth;
  }
  while (p < last) {
    block(p);
    p += kWidth;
  }
  while (static_cast<size_t>(end - p) >= kWidth) {
    KVAR_CHECK(limit - o >= static_cast<std::ptrdiff_t>(kWidth));
    std::memcpy(o, p, kWidth);
    const typename Scan::Mask marks = Scan::escapes(p);
    if (marks == 0) {
      o += kWidth;
      p += kWidth;
      continue;
    }
    const size_t plain = Scan::first(marks);
    o += plain;
    p += plain;
    o = put_byte(o, *p++);
  }
  for (; p != end; ++p) o = put_byte(o, *p);
  static_cast<void>(limit);
  return o;
}

// Writes the escaped form of `s` as escape_into() does, with `kernel` taking
// the blocks that hold no control and the vector path the rest.
char* escape_by(shuffle::Kernel kernel, std::string_view s, char* o, const char* limit) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    const shuffle::Stop stop = shuffle::run(kernel, p, end, o);
    // The kernel's stores reach up to 8 bytes past what it wrote.
    KVAR_CHECK(limit - stop.out >= 8);
    p = stop.in;
    o = stop.out;
    if (static_cast<size_t>(end - p) < shuffle::kMaxBlock) break;
    // A block that holds a control.
    o = escape_into<scan::kBest>(std::string_view(p, shuffle::kMaxBlock), o, limit);
    p += shuffle::kMaxBlock;
  }
  return escape_into<scan::kBest>(std::string_view(p, static_cast<size_t>(end - p)), o, limit);
}

// Texts shorter than this are escaped by the block scanners alone.
constexpr size_t kShuffleFrom = 64;

// Writes the escaped form of `s` as escape_into() does, the fastest way this
// processor has.
char* escape_best(std::string_view s, char* o, const char* limit) {
  if (s.size() < kShuffleFrom) return escape_into<scan::kBest>(s, o, limit);
  const shuffle::Kernel kernel = shuffle::best();
  if (kernel == shuffle::Kernel::kNone) return escape_into<scan::kBest>(s, o, limit);
  return escape_by(kernel, s, o, limit);
}

// Appends the escaped form of `s` without quotes: a first pass sizes the
// output exactly, a block at a time, and `escape`, which writes as
// escape_into() does, fills it.
template <scan::Path kPath, class Escape>
void write_escaped(std::string_view s, std::string& out, Escape escape) {
  using Scan = scan::Scanner<kPath>;
  const char* p = s.data();
  const char* const end = p + s.size();
  size_t extra = 0;
  for (; static_cast<size_t>(end - p) >= Scan::kWidth; p += Scan::kWidth) {
    for (typename Scan::Mask marks = Scan::escapes(p); marks != 0;
         marks = Scan::drop_first(marks)) {
      extra += escape_growth(p[Scan::first(marks)]);
    }
  }
  for (; p != end; ++p) extra += escape_growth(*p);

  const size_t start = out.size();
  if (extra == 0) {
    out.append(s);
    return;
  }
  // escape_into() may store whole blocks past the exact end: keep room.
  out.resize(start + s.size() + extra + scan::Scanner<kPath>::kWidth);
  char* const o = escape(s, out.data() + start, out.data() + out.size());
  out.resize(static_cast<size_t>(o - out.data()));
}

void write_escaped(std::string_view s, std::string& out) {
  write_escaped<scan::kBest>(s, out, escape_best);
}

void write_string(std::string_view s, std::string& out) {
  out.push_back('"');
  write_escaped<scan::kBest>(s, out, escape_best);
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
  const std::string_view text = raw.text->view();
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
      const char* const end = escape_best(text.substr(pos, kEscapeSegment), stream.scratch.get(),
                                          stream.scratch.get() + kEscapeSegment * kMaxEscapeGrowth);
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
        write_string(raw.text->view(), out);
      } else {
        out.append(raw.text->view());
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

std::string escaped_text(std::string_view s, scan::Path path, bool in_place) {
  std::string out;
  if (in_place) {
    out.resize(s.size() * kMaxEscapeGrowth + scan::Scanner<scan::Path::kVector>::kWidth);
    const char* const limit = out.data() + out.size();
    char* const end = path == scan::Path::kVector
                          ? escape_into<scan::Path::kVector>(s, out.data(), limit)
                          : escape_into<scan::Path::kScalar>(s, out.data(), limit);
    out.resize(static_cast<size_t>(end - out.data()));
  } else if (path == scan::Path::kVector) {
    write_escaped<scan::Path::kVector>(s, out, escape_into<scan::Path::kVector>);
  } else {
    write_escaped<scan::Path::kScalar>(s, out, escape_into<scan::Path::kScalar>);
  }
  return out;
}

std::string escaped_text(std::string_view s, shuffle::Kernel kernel, bool in_place) {
  auto escape = [kernel](std::string_view text, char* o, const char* limit) {
    return escape_by(kernel, text, o, limit);
  };
  std::string out;
  if (in_place) {
    out.resize(s.size() * kMaxEscapeGrowth + scan::Scanner<scan::Path::kVector>::kWidth);
    out.resize(static_cast<size_t>(escape(s, out.data(), out.data() + out.size()) - out.data()));
  } else {
    write_escaped<scan::kBest>(s, out, escape);
  }
  return out;
}

std::string to_string(const Value& value) {
  std::string out;
  out.reserve(64);
  write_value(value, out, nullptr);
  return out;
}

}  // namespace kvar::json
