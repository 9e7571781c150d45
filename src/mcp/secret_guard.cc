#include "mcp/secret_guard.h"

#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace kvar::mcp {
namespace {

// The token as the writer puts it inside a JSON string, without the quotes.
std::string escaped_form(std::string_view text) {
  const std::string quoted = json::to_string(json::Value::string(std::string(text)));
  return quoted.substr(1, quoted.size() - 2);
}

// `text` with every occurrence found by `searcher` replaced by the marker;
// true when there was one.
bool replace_all(std::string& text, const TextSearcher& searcher) {
  const size_t length = searcher.needle().size();
  size_t at = searcher.find(text);
  if (at == TextSearcher::kNotFound) return false;
  std::string out;
  size_t done = 0;
  while (at != TextSearcher::kNotFound) {
    out.append(text, done, at - done);
    out.append(kTokenMarker);
    done = at + length;
    at = searcher.find(text, done);
  }
  out.append(text, done);
  text = std::move(out);
  return true;
}

}  // namespace

TokenGuard::TokenGuard(std::string_view token)
    : active_(token.size() >= kMinGuardedTokenLength),
      raw_(token),
      escaped_(active_ ? escaped_form(token) : std::string(token)),
      spans_structure_(token.find_first_of("\"\\,:[]{}") != std::string_view::npos) {}

bool TokenGuard::found_in(std::string_view text) const {
  if (!active_) return false;
  if (raw_.find(text) != TextSearcher::kNotFound) return true;
  return escaped_.needle() != raw_.needle() && escaped_.find(text) != TextSearcher::kNotFound;
}

std::string TokenGuard::mark_text(std::string_view text) const {
  std::string out(text);
  if (!active_) return out;
  replace_all(out, raw_);
  if (escaped_.needle() != raw_.needle()) replace_all(out, escaped_);
  return out;
}

// Works on the string as written, so that both forms are seen where the
// client will see them; the marked text is read back as a string. A mark
// that cut an escape sequence apart leaves no readable string: the whole
// string becomes the marker then.
bool TokenGuard::mark_string(std::string& text) const {
  std::string written = escaped_form(text);
  if (!found_in(written)) return false;
  if (escaped_.needle() != raw_.needle()) replace_all(written, escaped_);
  replace_all(written, raw_);
  Result<json::Value> back = json::parse("\"" + written + "\"");
  if (back.ok() && back->is_string() && !found_in(escaped_form(back->as_string()))) {
    text = back->as_string();
  } else {
    text = std::string(kTokenMarker);
  }
  return true;
}

bool TokenGuard::mark_tree(json::Value& value) const {
  using Kind = json::Value::Kind;
  switch (value.kind()) {
    case Kind::kString: {
      std::string text = value.as_string();
      if (!mark_string(text)) return false;
      value = json::Value::string(std::move(text));
      return true;
    }
    case Kind::kUnsigned:
    case Kind::kNegative:
    case Kind::kFloat:
      // Only a number that is the token as a whole stands for it.
      if (json::to_string(value) != raw_.needle()) return false;
      value = json::Value::string(std::string(kTokenMarker));
      return true;
    case Kind::kArray: {
      bool marked = false;
      for (json::Value& element : value.as_array()) marked |= mark_tree(element);
      return marked;
    }
    case Kind::kObject: {
      json::Object& object = value.as_object();
      bool key_marked = false;
      for (const json::Member& member : object) {
        std::string key = member.key;
        key_marked |= mark_string(key);
      }
      if (!key_marked) {
        bool marked = false;
        for (const json::Member& member : object) {
          marked |= mark_tree(*object.find(member.key));
        }
        return marked;
      }
      std::vector<json::Member> members;
      members.reserve(object.size());
      for (const json::Member& member : object) {
        std::string key = member.key;
        mark_string(key);
        json::Value element = member.value;
        mark_tree(element);
        members.push_back(json::Member{std::move(key), std::move(element)});
      }
      value = json::Object::from_unsorted(std::move(members));
      return true;
    }
    case Kind::kRaw: {
      // Canonical text inside a value (an answer passed on whole): taken
      // apart only when the token is in it.
      const json::RawJson& raw = value.as_raw();
      if (!found_in(raw.text->view())) return false;
      if (raw.as_string) {
        std::string text(raw.text->view());
        mark_string(text);
        value = json::Value::string(std::move(text));
        return true;
      }
      Result<json::Value> parsed = json::parse(raw.text->view());
      if (!parsed.ok()) return false;
      value = std::move(parsed).value();
      mark_tree(value);
      return true;
    }
    default:
      return false;
  }
}

bool TokenGuard::mark_value(json::Value& value) const {
  if (!active_) return true;
  mark_tree(value);
  // A token without the bytes that join JSON tokens can now only be inside
  // a longer number, which is left alone; any other must be gone.
  return !spans_structure_ || !found_in(json::to_string(value));
}

bool contains_token(std::string_view text, std::string_view token) {
  return TokenGuard(token).found_in(text);
}

}  // namespace kvar::mcp
