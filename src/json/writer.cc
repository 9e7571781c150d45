// Compact writer. Strings are copied in runs of bytes that need no escape.
// Floating numbers are laid out by format_float() (json/number_format.h).
#include "json/writer.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <cstdint>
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

// Appends the escaped form of `s` without quotes. The output is sized once
// from a first pass, then filled through a pointer.
void write_escaped(std::string_view s, std::string& out) {
  size_t extra = 0;
  for (char c : s) {
    const char e = kEscapes.escape[static_cast<unsigned char>(c)];
    if (e != 0) extra += e == 'u' ? 5 : 1;
  }
  const size_t start = out.size();
  if (extra == 0) {
    out.append(s);
    return;
  }
  out.resize(start + s.size() + extra);
  char* o = out.data() + start;
  const char* run = s.data();
  const char* const end = run + s.size();
  for (const char* p = run; p != end; ++p) {
    const char e = kEscapes.escape[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    const auto n = static_cast<size_t>(p - run);
    std::memcpy(o, run, n);
    o += n;
    *o++ = '\\';
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      *o++ = 'u';
      *o++ = '0';
      *o++ = '0';
      *o++ = kHex[c >> 4];
      *o++ = kHex[c & 0xF];
    } else {
      *o++ = e;
    }
    run = p + 1;
  }
  std::memcpy(o, run, static_cast<size_t>(end - run));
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

  void send(std::string& buffer) {
    if (status.ok() && !buffer.empty()) status = (*flush)(buffer);
    buffer.clear();
  }
  void maybe_send(std::string& buffer) {
    if (buffer.size() >= chunk) send(buffer);
  }
};

// A raw text in a streamed write: a large one is handed on without a copy,
// or escaped into the buffer a segment at a time.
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
  for (size_t pos = 0; pos < text.size(); pos += stream.chunk) {
    write_escaped(text.substr(pos, stream.chunk), buffer);
    stream.maybe_send(buffer);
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

void write(const Value& value, std::string& out) { write_value(value, out, nullptr); }

Status write_streamed(const Value& value, std::string_view terminator, std::string& buffer,
                      size_t chunk, const std::function<Status(std::string_view)>& flush) {
  Stream stream{chunk == 0 ? 1 : chunk, &flush, {}};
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
