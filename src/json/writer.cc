// Compact writer. Strings are copied in runs of bytes that need no escape.
// Floating numbers are laid out by format_float() (json/number_format.h).
#include "json/writer.h"

#include <charconv>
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

void write_string(std::string_view s, std::string& out) {
  out.push_back('"');
  const char* p = s.data();
  const char* const end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
    const char e = kEscapes.escape[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, static_cast<size_t>(p - run));
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      const auto c = static_cast<unsigned char>(*p);
      const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(u, 6);
    } else {
      const char two[2] = {'\\', e};
      out.append(two, 2);
    }
    run = p + 1;
  }
  out.append(run, static_cast<size_t>(p - run));
  out.push_back('"');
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

void write_value(const Value& value, std::string& out) {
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
        write_value(item, out);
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
        write_value(m.value, out);
      }
      out.push_back('}');
      break;
    }
    case Value::Kind::kRaw: {
      const RawJson& raw = value.as_raw();
      if (raw.as_string) {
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
  write_value(value, out);
}

std::string to_string(const Value& value) {
  std::string out;
  out.reserve(64);
  write_value(value, out);
  return out;
}

}  // namespace kvar::json
