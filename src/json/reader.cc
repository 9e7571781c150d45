// A single-pass recursive-descent reader over the raw bytes. The recursion is
// bounded by kMaxDepth, so hostile nesting fails after 128 openings without
// deep stacks. Strings are copied in runs of plain bytes; UTF-8 is checked as
// it is met. Failure positions: line counts LFs before the offending byte plus
// one; column is the 1-based byte column of the offending byte, or, when the
// text ended early, the number of bytes on the last line.
//
// Choices where several descriptions could apply:
// - "-" or "1." or "1e" at the end of the text: "EOF while parsing a value";
//   a non-digit where a digit must be: "invalid number" at that byte.
// - A floating number too large for a double ("1e400"): "number out of range"
//   at its last byte; one too small underflows to zero (of the same sign).
// - In a \u escape, a double quote among the four digits ends the escape
//   early: "unexpected end of hex escape"; any other non-hex byte:
//   "invalid escape"; the end of the text: "EOF while parsing a string".
// - A leading surrogate escape not followed by a \u escape: "lone leading
//   surrogate in hex escape" at the first byte that is not part of `\u`.
//   A trailing surrogate on its own, or a leading one followed by a \u escape
//   that is not a trailing surrogate: "invalid unicode code point" at the last
//   hex digit of the offending escape.
// - Bytes that are not UTF-8 inside a string: "invalid unicode code point" at
//   the first byte of the bad sequence (a sequence cut off by the end of the
//   text is "EOF while parsing a string").
// - "expected `\"`" is part of the vocabulary but the grammar has no place
//   for it: a non-string where a key belongs is "key must be a string".
#include "json/reader.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "json/canonical_rules.h"
#include "json/lexical.h"

namespace kvar::json {
namespace {

enum class Error {
  kEofList,
  kEofObject,
  kEofString,
  kEofValue,
  kExpectedColon,
  kExpectedListCommaOrEnd,
  kExpectedObjectCommaOrEnd,
  kExpectedIdent,
  kExpectedValue,
  kExpectedDoubleQuote,
  kInvalidEscape,
  kInvalidNumber,
  kNumberOutOfRange,
  kInvalidUnicodeCodePoint,
  kControlCharacter,
  kKeyMustBeAString,
  kLoneLeadingSurrogate,
  kTrailingComma,
  kTrailingCharacters,
  kUnexpectedEndOfHexEscape,
  kRecursionLimitExceeded,
};

const char* description(Error e) {
  switch (e) {
    case Error::kEofList:
      return "EOF while parsing a list";
    case Error::kEofObject:
      return "EOF while parsing an object";
    case Error::kEofString:
      return "EOF while parsing a string";
    case Error::kEofValue:
      return "EOF while parsing a value";
    case Error::kExpectedColon:
      return "expected `:`";
    case Error::kExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case Error::kExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case Error::kExpectedIdent:
      return "expected ident";
    case Error::kExpectedValue:
      return "expected value";
    case Error::kExpectedDoubleQuote:
      return "expected `\"`";
    case Error::kInvalidEscape:
      return "invalid escape";
    case Error::kInvalidNumber:
      return "invalid number";
    case Error::kNumberOutOfRange:
      return "number out of range";
    case Error::kInvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case Error::kControlCharacter:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Error::kKeyMustBeAString:
      return "key must be a string";
    case Error::kLoneLeadingSurrogate:
      return "lone leading surrogate in hex escape";
    case Error::kTrailingComma:
      return "trailing comma";
    case Error::kTrailingCharacters:
      return "trailing characters";
    case Error::kUnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case Error::kRecursionLimitExceeded:
      return "recursion limit exceeded";
  }
  return "invalid JSON";
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    const char b[3] = {static_cast<char>(0xE0 | (cp >> 12)),
                       static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    const char b[4] = {
        static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
        static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// With kBuild false the parser only judges the text: nothing is built, and
// it fails exactly where and how the building parser does.
template <bool kBuild>
class Parser {
 public:
  Parser(std::string_view text, ParseNotes* notes)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), notes_(notes) {}

  Result<Value> run() {
    Value value;
    skip_space();
    if (!parse_value(value, 0)) return failure();
    skip_space();
    if (p_ != end_) {
      fail(Error::kTrailingCharacters, p_);
      return failure();
    }
    return value;
  }

 private:
  // Records the first failure; always returns false so callers can
  // `return fail(...)`.
  bool fail(Error e, const char* at) {
    error_ = e;
    error_at_ = at;
    return false;
  }

  Failure failure() const {
    size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < error_at_; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    size_t column = static_cast<size_t>(error_at_ - line_start);
    if (error_at_ < end_) ++column;
    std::string message = description(error_);
    message += " at line ";
    message += std::to_string(line);
    message += " column ";
    message += std::to_string(column);
    return Failure(std::move(message));
  }

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  bool parse_value(Value& out, int depth) {
    if (p_ == end_) return fail(Error::kEofValue, p_);
    switch (*p_) {
      case 'n':
        if (!parse_literal("null")) return false;
        out = Value();
        return true;
      case 't':
        if (!parse_literal("true")) return false;
        out = Value::boolean(true);
        return true;
      case 'f':
        if (!parse_literal("false")) return false;
        out = Value::boolean(false);
        return true;
      case '"': {
        ++p_;
        std::string s;
        if (!parse_string(s)) return false;
        if constexpr (kBuild) out = Value::string(std::move(s));
        return true;
      }
      case '[':
        if (depth >= kMaxDepth) return fail(Error::kRecursionLimitExceeded, p_);
        ++p_;
        return parse_array(out, depth + 1);
      case '{':
        if (depth >= kMaxDepth) return fail(Error::kRecursionLimitExceeded, p_);
        ++p_;
        return parse_object(out, depth + 1);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return parse_number(out);
      default:
        return fail(Error::kExpectedValue, p_);
    }
  }

  bool parse_literal(std::string_view word) {
    for (char expected : word) {
      if (p_ == end_) return fail(Error::kEofValue, p_);
      if (*p_ != expected) return fail(Error::kExpectedIdent, p_);
      ++p_;
    }
    return true;
  }

  // p_ is just past '['.
  bool parse_array(Value& out, int depth) {
    Array items;
    skip_space();
    if (p_ == end_) return fail(Error::kEofList, p_);
    if (*p_ == ']') {
      ++p_;
      out = Value(std::move(items));
      return true;
    }
    Value item;
    for (;;) {
      if (!parse_value(kBuild ? items.emplace_back() : item, depth)) return false;
      skip_space();
      if (p_ == end_) return fail(Error::kEofList, p_);
      if (*p_ == ']') {
        ++p_;
        break;
      }
      if (*p_ != ',') return fail(Error::kExpectedListCommaOrEnd, p_);
      ++p_;
      skip_space();
      if (p_ != end_ && *p_ == ']') return fail(Error::kTrailingComma, p_);
    }
    out = Value(std::move(items));
    return true;
  }

  // p_ is just past '{'.
  bool parse_object(Value& out, int depth) {
    skip_space();
    if (p_ == end_) return fail(Error::kEofObject, p_);
    if (*p_ == '}') {
      ++p_;
      out = Value(Object());
      return true;
    }
    std::vector<Member> members;
    Member member;
    for (;;) {
      if (p_ == end_) return fail(Error::kEofValue, p_);
      if (*p_ == '}') return fail(Error::kTrailingComma, p_);
      if (*p_ != '"') return fail(Error::kKeyMustBeAString, p_);
      ++p_;
      Member& m = kBuild ? members.emplace_back() : member;
      if (!parse_string(m.key)) return false;
      skip_space();
      if (p_ == end_) return fail(Error::kEofObject, p_);
      if (*p_ != ':') return fail(Error::kExpectedColon, p_);
      ++p_;
      skip_space();
      if (!parse_value(m.value, depth)) return false;
      skip_space();
      if (p_ == end_) return fail(Error::kEofObject, p_);
      if (*p_ == '}') {
        ++p_;
        break;
      }
      if (*p_ != ',') return fail(Error::kExpectedObjectCommaOrEnd, p_);
      ++p_;
      skip_space();
    }
    if constexpr (kBuild) {
      if (notes_ != nullptr && !notes_->duplicate_key) {
        std::string duplicate;
        const size_t given = members.size();
        out = Value(Object::from_unsorted(std::move(members), &duplicate));
        if (out.as_object().size() != given) notes_->duplicate_key = std::move(duplicate);
      } else {
        out = Value(Object::from_unsorted(std::move(members)));
      }
    }
    return true;
  }

  // p_ is just past the opening quote; appends the decoded text to `out` and
  // leaves p_ past the closing quote.
  bool parse_string(std::string& out) {
    const char* run = p_;
    for (;;) {
      skip_plain_bytes();
      if (p_ == end_) return fail(Error::kEofString, p_);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if constexpr (kBuild) out.append(run, static_cast<size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c == '\\') {
        if constexpr (kBuild) out.append(run, static_cast<size_t>(p_ - run));
        ++p_;
        if (!parse_escape(out)) return false;
        run = p_;
      } else if (c < 0x20) {
        return fail(Error::kControlCharacter, p_);
      } else if (!skip_utf8_sequence()) {
        return false;
      }
    }
  }

  // Advances p_ to the next byte that needs a look: eight bytes at a time
  // while none of them is '"', '\\', a control or a non-ASCII byte.
  void skip_plain_bytes() {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    while (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, sizeof w);
      const uint64_t quote = w ^ (kOnes * '"');
      const uint64_t backslash = w ^ (kOnes * '\\');
      // A high bit survives for bytes < 0x20, == '"', == '\\' or >= 0x80.
      if (((w - kOnes * 0x20) | (quote - kOnes) | (backslash - kOnes) | w) & kHigh) break;
      p_ += 8;
    }
    while (p_ != end_ && !kStringStops.stop[static_cast<unsigned char>(*p_)]) ++p_;
  }

  // p_ is at a byte >= 0x80 inside a string: steps over one well-formed UTF-8
  // sequence (no overlongs, no surrogates, at most U+10FFFF).
  bool skip_utf8_sequence() {
    const unicode::Utf8Step step = unicode::check_utf8_sequence(p_, end_);
    if (step.kind == unicode::Utf8Step::kTruncated) return fail(Error::kEofString, end_);
    if (step.kind == unicode::Utf8Step::kInvalid) return fail(Error::kInvalidUnicodeCodePoint, p_);
    p_ += step.length;
    return true;
  }

  // p_ is just past a backslash.
  bool parse_escape(std::string& out) {
    if (p_ == end_) return fail(Error::kEofString, p_);
    if (*p_ == 'u') {
      ++p_;
      return parse_unicode_escape(out);
    }
    const int byte = escaped_byte(*p_);
    if (byte < 0) return fail(Error::kInvalidEscape, p_);
    if constexpr (kBuild) out.push_back(static_cast<char>(byte));
    ++p_;
    return true;
  }

  // Reads the four hex digits at p_ into `unit`.
  bool parse_hex4(uint32_t& unit) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (p_ == end_) return fail(Error::kEofString, p_);
      const int h = hex_value(*p_);
      if (h < 0) {
        return fail(*p_ == '"' ? Error::kUnexpectedEndOfHexEscape : Error::kInvalidEscape, p_);
      }
      v = (v << 4) | static_cast<uint32_t>(h);
      ++p_;
    }
    unit = v;
    return true;
  }

  // p_ is just past "\u".
  bool parse_unicode_escape(std::string& out) {
    uint32_t unit;
    if (!parse_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(Error::kInvalidUnicodeCodePoint, p_ - 1);
    if (unit < 0xD800 || unit > 0xDBFF) {
      if constexpr (kBuild) append_utf8(out, unit);
      return true;
    }
    if (p_ == end_) return fail(Error::kEofString, p_);
    if (*p_ != '\\') return fail(Error::kLoneLeadingSurrogate, p_);
    ++p_;
    if (p_ == end_) return fail(Error::kEofString, p_);
    if (*p_ != 'u') return fail(Error::kLoneLeadingSurrogate, p_);
    ++p_;
    uint32_t low;
    if (!parse_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail(Error::kInvalidUnicodeCodePoint, p_ - 1);
    if constexpr (kBuild) append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  // p_ is at '-' or a digit.
  bool parse_number(Value& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return fail(Error::kEofValue, p_);
    uint64_t magnitude = 0;
    bool overflow = false;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return fail(Error::kInvalidNumber, p_);
    } else if (is_digit(*p_)) {
      constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
      while (p_ != end_ && is_digit(*p_)) {
        const auto d = static_cast<uint64_t>(*p_ - '0');
        if (magnitude > (kMax - d) / 10) overflow = true;
        magnitude = magnitude * 10 + d;
        ++p_;
      }
    } else {
      return fail(Error::kInvalidNumber, p_);
    }
    bool floating = false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!skip_digits()) return false;
      floating = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!skip_digits()) return false;
      floating = true;
    }
    if (!floating && !overflow) {
      constexpr uint64_t kNegativeLimit = kMaxNegativeMagnitude;
      if (!negative) {
        out = Value::unsigned_int(magnitude);
        return true;
      }
      if (magnitude != 0 && magnitude <= kNegativeLimit) {
        out = Value::negative_int(magnitude == kNegativeLimit ? std::numeric_limits<int64_t>::min()
                                                              : -static_cast<int64_t>(magnitude));
        return true;
      }
    }
    return parse_double(start, out);
  }

  // At least one digit, then as many as follow.
  bool skip_digits() {
    if (p_ == end_) return fail(Error::kEofValue, p_);
    if (!is_digit(*p_)) return fail(Error::kInvalidNumber, p_);
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  // [start, p_) is a well-formed JSON number.
  bool parse_double(const char* start, Value& out) {
    double d = 0.0;
    const auto [ptr, ec] = std::from_chars(start, p_, d);
    if (ec == std::errc() && ptr == p_) {
      out = Value::floating(d);
      return true;
    }
    if (ec == std::errc::result_out_of_range && underflows(start, p_)) {
      out = Value::floating(*start == '-' ? -0.0 : 0.0);
      return true;
    }
    return fail(Error::kNumberOutOfRange, p_ - 1);
  }

  // For a well-formed number that does not fit a double: true when it is too
  // small rather than too large, judged by the decimal exponent of its first
  // significant digit.
  static bool underflows(const char* s, const char* e) {
    if (*s == '-') ++s;
    int64_t lead = 0;  // exponent of the first significant digit, before the 'e' part
    bool seen = false;
    int64_t int_digits = 0;
    const char* q = s;
    for (; q != e && is_digit(*q); ++q) {
      if (*q != '0') seen = true;
      if (seen) ++int_digits;
    }
    if (seen) {
      lead = int_digits - 1;
    } else if (q != e && *q == '.') {
      int64_t zeros = 0;
      for (++q; q != e && *q == '0'; ++q) ++zeros;
      lead = -(zeros + 1);
    }
    while (q != e && *q != 'e' && *q != 'E') ++q;
    int64_t exponent = 0;
    if (q != e) {
      ++q;
      bool neg = false;
      if (*q == '+' || *q == '-') neg = *q++ == '-';
      for (; q != e; ++q) {
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (*q - '0');
      }
      if (neg) exponent = -exponent;
    }
    return lead + exponent < 0;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  ParseNotes* notes_;
  Error error_ = Error::kEofValue;
  const char* error_at_ = nullptr;
};

}  // namespace

Result<Value> parse(std::string_view text) {
  return Parser<true>(text, nullptr).run();
}

Result<Value> parse(std::string_view text, ParseNotes& notes) {
  notes = ParseNotes{};
  return Parser<true>(text, &notes).run();
}

Status validate(std::string_view text) {
  Result<Value> judged = Parser<false>(text, nullptr).run();
  if (!judged.ok()) return std::move(judged).failure();
  return {};
}

}  // namespace kvar::json
