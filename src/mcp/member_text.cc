/*
 * Finds the values of a top-level member as they were written in a JSON text, without building the
 * object. top_level_member_texts() walks the members with a Scanner and returns views into the
 * caller's text, which must outlive them. The scan follows structure only, so a result does not
 * prove the text to be valid JSON.
 */
#include "mcp/member_text.h"

#include <cstddef>

#include "json/reader.h"

namespace kvar::mcp {
namespace {

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A forward-only cursor. A skip that succeeds stops just past what it passed; after one that fails
// the position means nothing, and the caller gives up.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool take(char c) {
    if (!at(c)) return false;
    ++pos_;
    return true;
  }
  size_t pos() const { return pos_; }
  bool done() const { return pos_ >= text_.size(); }

  // Passes a string whose opening quote is at the current position; false
  // when it does not end.
  bool skip_string() {
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        // Passes the escaped character, so \" does not end the string. After a final backslash
        // this steps beyond the end, which the loop condition catches.
        ++pos_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  // Passes one value of any kind.
  bool skip_value() {
    if (at('"')) return skip_string();
    if (at('{') || at('[')) {
      // Counts both bracket kinds together, without checking that they pair. The opening one makes
      // it 1 before any closing one is met: {"a":[1]} goes 1, 2, 1, 0. Strings are skipped whole,
      // so brackets inside them do not count.
      size_t depth = 0;
      while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == '"') {
          if (!skip_string()) return false;
          continue;
        }
        ++pos_;
        if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          return true;
        }
      }
      return false;
    }
    const size_t begin = pos_;
    while (pos_ < text_.size() && !is_json_space(text_[pos_]) && text_[pos_] != ',' &&
           text_[pos_] != '}' && text_[pos_] != ']') {
      ++pos_;
    }
    // An empty run is a failure, which rejects a member without a value, as in {"a":}.
    return pos_ > begin;
  }

  std::string_view slice(size_t begin) const { return text_.substr(begin, pos_ - begin); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Whether the key token `quoted` (quotes included) names `key`.
bool key_is(std::string_view quoted, std::string_view key) {
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (inner.find('\\') == std::string_view::npos) return inner == key;
  Result<json::Value> decoded = json::parse(quoted);
  return decoded.ok() && decoded->is_string() && decoded->as_string() == key;
}

}  // namespace

std::vector<std::string_view> top_level_member_texts(std::string_view text, std::string_view key) {
  std::vector<std::string_view> found;
  Scanner s(text);
  s.skip_space();
  // Every malformed exit returns an empty list, even when values were already found, so no partial
  // result gets out.
  if (!s.take('{')) return {};
  s.skip_space();
  if (s.take('}')) return found;
  for (;;) {
    s.skip_space();
    if (!s.at('"')) return {};
    const size_t key_begin = s.pos();
    if (!s.skip_string()) return {};
    const bool wanted = key_is(s.slice(key_begin), key);
    s.skip_space();
    if (!s.take(':')) return {};
    s.skip_space();
    const size_t value_begin = s.pos();
    if (!s.skip_value()) return {};
    // A repeated key adds each of its values in order, so the caller can tell duplicates from a
    // single member.
    if (wanted) found.push_back(s.slice(value_begin));
    s.skip_space();
    if (s.take('}')) return found;
    if (!s.take(',')) return {};
  }
}

// Judges spelling, not size: "-12" and "007" pass, while "1.0", "1e3", "+1" and a lone "-" do not.
bool is_integer_text(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace kvar::mcp
