// The text is first brought into canonical form by the one-pass transcoder,
// which also checks it. Canonical text is compact and valid, so the walk
// below only needs to find where each value ends; a selected value is built
// from its slice of the text by the reader, or kept as that slice.
#include "json/selection.h"

#include <cstring>

#include "json/canonical.h"
#include "json/reader.h"

namespace kvar::json {

Selection Selection::nothing() {
  return Selection(Kind::kNothing);
}
Selection Selection::tree() {
  return Selection(Kind::kTree);
}
Selection Selection::text() {
  return Selection(Kind::kText);
}
Selection Selection::scalar() {
  return Selection(Kind::kScalar);
}

Selection Selection::members(std::vector<std::pair<std::string, Selection>> named) {
  Selection s(Kind::kMembers);
  s.named_ =
      std::make_shared<const std::vector<std::pair<std::string, Selection>>>(std::move(named));
  const auto* table = s.named_.get();
  s.pick_ = [table](std::string_view key) -> const Selection* {
    for (const auto& [name, selection] : *table) {
      if (name == key) return &selection;
    }
    return nullptr;
  };
  return s;
}

Selection Selection::members(MemberPicker pick) {
  Selection s(Kind::kMembers);
  s.pick_ = std::move(pick);
  return s;
}

Selection Selection::elements(Selection each, ElementTest keep) {
  Selection s(Kind::kElements);
  s.each_ = std::make_shared<const Selection>(std::move(each));
  s.keep_ = std::move(keep);
  return s;
}

// Walks canonical text: valid, compact JSON.
class SelectedReader {
 public:
  explicit SelectedReader(std::string_view text) : text_(text) {}

  Value read(const Selection& selection) { return value(selection); }

 private:
  // The position just past the value that begins at `at`.
  size_t end_of_value(size_t at) const {
    switch (text_[at]) {
      case '"':
        return end_of_string(at);
      case '[':
      case '{': {
        size_t depth = 0;
        size_t i = at;
        for (;;) {
          const char c = text_[i];
          if (c == '"') {
            i = end_of_string(i);
            continue;
          }
          if (c == '[' || c == '{') ++depth;
          if (c == ']' || c == '}') {
            if (--depth == 0) return i + 1;
          }
          ++i;
        }
      }
      default: {
        // A number or a literal: up to the next separator or the end.
        size_t i = at;
        while (i < text_.size() && std::strchr(",]}:", text_[i]) == nullptr) ++i;
        return i;
      }
    }
  }

  // `at` is at an opening quote; the position past its closing quote.
  size_t end_of_string(size_t at) const {
    size_t i = at + 1;
    for (;;) {
      const size_t stop = text_.find_first_of("\"\\", i);
      if (text_[stop] == '"') return stop + 1;
      i = stop + 2;  // an escape: its next byte is never the closing quote
    }
  }

  Value value(const Selection& selection) {
    const size_t begin = pos_;
    const size_t end = end_of_value(begin);
    pos_ = end;
    const std::string_view slice = text_.substr(begin, end - begin);
    const char first = slice.front();
    switch (selection.kind()) {
      case Selection::Kind::kNothing:
        return Value();
      case Selection::Kind::kTree:
        return parse(slice).value();
      case Selection::Kind::kText:
        return Value::raw(std::make_shared<const TextBlock>(std::string(slice)));
      case Selection::Kind::kScalar:
        if (first == '[' || first == '{') return Value();
        return parse(slice).value();
      case Selection::Kind::kMembers:
        if (first != '{') return Value();
        pos_ = begin;
        return members(selection);
      case Selection::Kind::kElements:
        if (first != '[') return Value();
        pos_ = begin;
        return elements(selection);
    }
    return Value();
  }

  // pos_ is at '{'.
  Value members(const Selection& selection) {
    std::vector<Member> kept;
    ++pos_;
    if (text_[pos_] == '}') {
      ++pos_;
      return Object();
    }
    for (;;) {
      const size_t key_end = end_of_string(pos_);
      const std::string_view key_text = text_.substr(pos_ + 1, key_end - pos_ - 2);
      std::string key = key_text.find('\\') == std::string_view::npos
                            ? std::string(key_text)
                            : parse(text_.substr(pos_, key_end - pos_)).value().as_string();
      pos_ = key_end + 1;  // past the colon
      if (const Selection* chosen = selection.pick_(key)) {
        Value v = value(*chosen);
        kept.push_back(Member{std::move(key), std::move(v)});
      } else {
        pos_ = end_of_value(pos_);
      }
      if (text_[pos_++] == '}') break;  // else a comma
    }
    // Canonical members come sorted and unique already.
    return Object::from_unsorted(std::move(kept));
  }

  // pos_ is at '['.
  Value elements(const Selection& selection) {
    Array kept;
    ++pos_;
    if (text_[pos_] == ']') {
      ++pos_;
      return kept;
    }
    for (;;) {
      Value element = value(*selection.each_);
      if (selection.keep_(element)) kept.push_back(std::move(element));
      if (text_[pos_++] == ']') break;  // else a comma
    }
    return kept;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

Result<Value> parse_selected(std::string_view text, const Selection& selection) {
  Result<TextBlock> canonical = canonicalize(text);
  if (!canonical.ok()) return std::move(canonical).failure();
  return select_from_canonical(canonical->view(), selection);
}

Value select_from_canonical(std::string_view canonical, const Selection& selection) {
  return SelectedReader(canonical).read(selection);
}

}  // namespace kvar::json
