// Seeded generators of JSON texts for the differential tests of the reader
// and the canonical transcoder, built from the pieces of json_text_pieces.h.
// TextGenerator stresses the corners of the grammar: every number form and
// its limits, escapes and surrogate pairs, raw multi-byte UTF-8, duplicate
// keys, all four kinds of white space; its keys are random strings (some
// repeated), or drawn from a small pool so that objects need sorting and
// repeat keys that are only equal after decoding. ObjectListGenerator writes
// lists of objects that mostly have the keys of the one before them. The
// same seed gives the same texts on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/json_text_pieces.h"

namespace kvar::test {

class TextGenerator : public JsonTextPieces {
 public:
  struct Shape {
    int depth;         // from this depth on, only scalar values
    size_t members;    // an object has fewer members than this
    bool pooled_keys;  // keys from the pool rather than random strings
  };
  // Random keys, some repeated, in objects of up to four members.
  static constexpr Shape kRandomKeys{5, 5, false};
  // Keys from the pool, in objects of up to six members, and more of them.
  static constexpr Shape kPooledKeys{6, 7, true};

  TextGenerator(uint64_t seed, Shape shape) : JsonTextPieces(seed), shape_(shape) {}

  std::string value(int depth = 0) {
    std::string out;
    space(out);
    // Objects take one case of eight with random keys, two of nine with
    // pooled keys.
    const size_t cases = shape_.pooled_keys ? 9 : 8;
    switch (depth >= shape_.depth ? below(5) : below(cases)) {
      case 0:
        out += pick({"null", "true", "false"});
        break;
      case 1:
      case 2:
        out += number();
        break;
      case 3:
      case 4:
        out += string(8);
        break;
      case 5:
      case 6: {
        out += '[';
        const size_t n = below(5);
        for (size_t i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          out += value(depth + 1);
        }
        if (n == 0) space(out);
        out += ']';
        break;
      }
      default: {
        out += '{';
        const size_t n = below(shape_.members);
        std::vector<std::string> keys;
        for (size_t i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          space(out);
          out += key(keys);
          space(out);
          out += ':';
          out += value(depth + 1);
        }
        if (n == 0) space(out);
        out += '}';
        break;
      }
    }
    space(out);
    return out;
  }

 private:
  // A key for an object whose keys so far are `keys`.
  std::string key(std::vector<std::string>& keys) {
    if (!shape_.pooled_keys) {
      // Sometimes an earlier key again: the last one is kept.
      std::string key = !keys.empty() && below(5) == 0 ? keys[below(keys.size())] : string(8);
      keys.push_back(key);
      return key;
    }
    if (below(4) == 0) return string(4);
    return pick({"\"a\"",
                 "\"b\"",
                 "\"\\u0061\"",
                 "\"\\u0062\"",
                 "\"aa\"",
                 "\"a\\u0061\"",
                 "\"\"",
                 "\"A\"",
                 "\"\\n\"",
                 "\"\\u000a\"",
                 "\"\\\\\"",
                 "\"\\/\"",
                 "\"/\"",
                 "\"id\"",
                 "\"name\"",
                 "\"\xC3\xA9\"",
                 "\"\\u00e9\"",
                 "\"\xF0\x9F\x98\x80\"",
                 "\"\\ud83d\\ude00\"",
                 "\"\\u0000\"",
                 "\"\\\"\"",
                 "\"z\""});
  }

  Shape shape_;
};

// Lists of objects from a few key sequences, in order or not, compact or
// spaced, with a member sometimes dropped, repeated or with another key:
// most objects have the keys of the one before them at their depth.
class ObjectListGenerator : public JsonTextPieces {
 public:
  explicit ObjectListGenerator(uint64_t seed) : JsonTextPieces(seed) {}

  // A list of 1 to `most` objects.
  std::string list(int depth = 0, size_t most = 12) {
    static const std::vector<std::vector<std::string>> kSequences = {
        {"id", "job", "name", "ping", "position"},
        {"name", "id", "position", "job", "ping"},
        {"x", "y", "z", "heading"},
        {"heading", "x", "y", "z"},
        {"a", "aa", "abcdefghijkl", "abcdefghijklm", "b"},
        {"b", "a"},
        {"a", "b", "c"},
        {"c", "b"}};
    std::string text = "[";
    const size_t count = 1 + below(most);
    const size_t usual = below(kSequences.size());
    for (size_t k = 0; k < count; ++k) {
      const std::vector<std::string>& keys =
          kSequences[below(4) == 0 ? below(kSequences.size()) : usual];
      if (k > 0) text += ',';
      text += '{';
      bool any = false;
      for (const std::string& key : keys) {
        const size_t r = below(40);
        if (r == 0) continue;  // dropped
        for (size_t times = r == 1 ? 2 : 1; times > 0; --times) {
          if (any) text += ',';
          any = true;
          if (below(30) == 0) text += ' ';
          text += '"' + (r == 2 ? key + "q" : key) + '"';
          if (below(30) == 0) text += ' ';
          text += ':';
          // Lists nested in lists come between the objects around them.
          text += depth < 2 && below(4) == 0 ? list(depth + 1) : below(5) == 0 ? inner() : number();
        }
      }
      text += '}';
    }
    return text + "]";
  }

  // An object as a member's value: mostly with the keys of the one before,
  // sometimes holding an array, an empty value or a string to rewrite.
  std::string inner() {
    static const char* const kInner[] = {"{\"y\":1,\"x\":[2]}",   "{\"y\":1,\"x\":2.5}",
                                         "{\"y\":1,\"x\":2.5}",   "{\"y\":1,\"x\":2.5}",
                                         "{\"y\":-0.0,\"x\":{}}", "{\"y\":1E2,\"x\":\"\\/\"}",
                                         "{\"x\":[],\"y\":null}", "{\"y\":1}"};
    return kInner[below(std::size(kInner))];
  }
};

}  // namespace kvar::test
