// Canonical text is compact and valid, so the walk below only needs its
// structural bytes (quotes, backslashes, brackets, commas) to find where
// each value ends. Keys are compared in their written form: canonical text
// escapes exactly what the writer escapes, so a name written by the writer
// equals the key's text byte for byte when it is the same name.
#include "json/record_list.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <utility>

#include "base/ascii.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

// The bytes a walk stops at: quotes, backslashes, brackets and commas.
struct Structural {
  bool flag[256] = {};
  constexpr Structural() {
    for (const char c : {'"', '\\', '[', ']', '{', '}', ','}) {
      flag[static_cast<unsigned char>(c)] = true;
    }
  }
};
constexpr Structural kStructural;

#if defined(KVAR_JSON_SCAN_SSE2)
constexpr size_t kBlock = 16;
// One bit per byte of the 16 at `p` that is structural.
inline uint32_t structural_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // With bit 5 set, "[" and "{" both read 0x7B, "]" and "}" both 0x7D.
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i open = _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7B));
  const __m128i close = _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7D));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  const __m128i comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
  const __m128i any =
      _mm_or_si128(_mm_or_si128(open, close), _mm_or_si128(_mm_or_si128(quote, backslash), comma));
  return static_cast<uint32_t>(_mm_movemask_epi8(any));
}

// Of the 64 bytes at `p`: the quotes, the backslashes, the brackets and the
// commas, one bit per byte.
struct Chunk {
  uint64_t quotes, backslashes, brackets, commas;
};

inline Chunk chunk_at(const char* p) {
  Chunk chunk{0, 0, 0, 0};
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i brackets = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7B)),
                                          _mm_cmpeq_epi8(folded, _mm_set1_epi8(0x7D)));
    const auto bits = [](__m128i m) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m)));
    };
    chunk.quotes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))) << (16 * k);
    chunk.backslashes |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))) << (16 * k);
    chunk.brackets |= bits(brackets) << (16 * k);
    chunk.commas |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(','))) << (16 * k);
  }
  return chunk;
}

// Bit i set when an odd number of the bits 0 to i of `x` are set.
inline uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}
#define KVAR_RECORD_LIST_CHUNKS 1
#else
constexpr size_t kBlock = 8;
inline uint32_t structural_mask(const char* p) {
  uint32_t mask = 0;
  for (size_t k = 0; k < kBlock; ++k) {
    if (kStructural.flag[static_cast<unsigned char>(p[k])]) mask |= uint32_t{1} << k;
  }
  return mask;
}
#endif

// Walks canonical text (valid and compact) by its structural bytes, a block
// at a time: a visitor sees each string (from its opening quote to past its
// closing one) and each bracket and comma outside strings, and returns false
// to stop.
class Walk {
 public:
  explicit Walk(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }

  // Visits from `at`, which is outside any string. Where the visitor's
  // strings() is false it need not be told of strings, which lets the walk
  // pass over them 64 bytes at a time where they hold no escape, and it is
  // told of commas only where its commas() holds.
  template <class Visitor>
  void scan(size_t at, Visitor&& visitor) const {
    const char* data = text_.data();
    const size_t size = text_.size();
    bool in_string = false;
    size_t opened = 0;
    size_t skipped = SIZE_MAX;  // the byte after a backslash
    // False when the visitor stops the walk.
    const auto at_byte = [&](size_t pos) {
      const char c = data[pos];
      if (pos == skipped) return true;
      if (in_string) {
        if (c == '\\') {
          skipped = pos + 1;
        } else if (c == '"') {
          in_string = false;
          return visitor.string(opened, pos + 1);
        }
        return true;
      }
      if (c == '"') {
        in_string = true;
        opened = pos;
        return true;
      }
      return visitor.mark(pos, c);
    };
    size_t i = at;
    while (i < size) {
#if defined(KVAR_RECORD_LIST_CHUNKS)
      // Strings found from their quotes: a bit is inside a string when an
      // odd number of quotes come before it or at it. An escape breaks
      // that, so a chunk that holds a backslash (or starts after one) goes
      // block by block below.
      if (!visitor.strings() && i + 64 <= size && skipped != i) {
        const Chunk chunk = chunk_at(data + i);
        if (chunk.backslashes == 0) {
          const uint64_t inside = prefix_xor(chunk.quotes) ^ (in_string ? ~uint64_t{0} : 0);
          // Commas count only where the visitor says so (at the level it
          // walks); the others are passed over with the brackets between.
          uint64_t brackets = chunk.brackets & ~inside;
          uint64_t commas = chunk.commas & ~inside;
          size_t resume = 0;  // where the visitor came to want strings again
          for (;;) {
            const uint64_t next = visitor.commas() ? (brackets | commas) : brackets;
            if (next == 0) break;
            const uint64_t bit = next & (~next + 1);
            brackets &= ~(bit | (bit - 1));
            commas &= ~(bit | (bit - 1));
            const size_t pos = i + static_cast<size_t>(std::countr_zero(bit));
            if (!visitor.mark(pos, data[pos])) return;
            if (visitor.strings()) {
              resume = pos + 1;  // outside any string, as every mark is
              break;
            }
          }
          if (resume != 0) {
            in_string = false;
            i = resume;
          } else {
            if (std::popcount(chunk.quotes) % 2 != 0) in_string = !in_string;
            i += 64;
          }
          continue;
        }
      }
#endif
      if (i + kBlock <= size) {
        for (uint32_t mask = structural_mask(data + i); mask != 0; mask &= mask - 1) {
          if (!at_byte(i + static_cast<size_t>(std::countr_zero(mask)))) return;
        }
        i += kBlock;
      } else {
        if (kStructural.flag[static_cast<unsigned char>(data[i])] && !at_byte(i)) return;
        ++i;
      }
    }
  }

  // Calls f(key, value) for each member of the object at `at`, where `key`
  // is the key as written, without its quotes, and `value` the value's text.
  template <class F>
  void members(size_t at, F&& f) const {
    struct Visitor {
      const Walk& walk;
      F& f;
      size_t depth = 0;
      bool want_key = true;
      std::string_view key = {};
      size_t value_begin = 0;
      // Keys are wanted at the object's own level only.
      bool strings() const { return depth == 0; }
      bool commas() const { return depth == 0; }
      bool string(size_t open, size_t past) {
        if (depth == 0 && want_key) {
          key = walk.text_.substr(open + 1, past - open - 2);
          value_begin = past + 1;  // past the colon
          want_key = false;
        }
        return true;
      }
      bool mark(size_t pos, char c) {
        if (c == '{' || c == '[') {
          ++depth;
        } else if (depth != 0 && c != ',') {
          --depth;
        } else if (depth == 0) {
          if (!want_key) f(key, walk.text_.substr(value_begin, pos - value_begin));
          want_key = true;
          return c == ',';
        }
        return true;
      }
    } visitor{*this, f};
    scan(at + 1, visitor);
  }

  // Calls f(element) for each element of the array at `at`.
  template <class F>
  void elements(size_t at, F&& f) const {
    struct Visitor {
      const Walk& walk;
      F& f;
      size_t depth = 0;
      size_t begin = 0;
      bool strings() const { return false; }
      bool string(size_t, size_t) { return true; }
      bool commas() const { return depth == 0; }
      bool mark(size_t pos, char c) {
        if (c == '{' || c == '[') {
          ++depth;
        } else if (depth != 0 && c != ',') {
          --depth;
        } else if (depth == 0) {
          if (pos > begin) f(walk.text_.substr(begin, pos - begin));
          begin = pos + 1;
          return c == ',';
        }
        return true;
      }
    } visitor{*this, f, 0, at + 1};
    scan(at + 1, visitor);
  }

  // The offset of `part`, a view into the text.
  size_t offset_of(std::string_view part) const {
    return static_cast<size_t>(part.data() - text_.data());
  }

 private:
  std::string_view text_;
};

// The content of a string or key as written (without quotes), decoded.
std::string decoded(std::string_view written) {
  if (written.find('\\') == std::string_view::npos) return std::string(written);
  std::string quoted;
  quoted.reserve(written.size() + 2);
  quoted += '"';
  quoted += written;
  quoted += '"';
  return parse(quoted).value().as_string();
}

// `name` as a key of canonical text writes it, without quotes.
std::string written_name(const std::string& name) {
  const std::string quoted = to_string(Value::string(name));
  return quoted.substr(1, quoted.size() - 2);
}

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii::to_lower(c);
  return out;
}

// Whether `text` contains `needle` (already folded), ASCII letters compared
// without regard to case.
bool contains_folded(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  const auto upper_of = [](char c) { return ascii::is_lower(c) ? static_cast<char>(c - 32) : c; };
  const char first = needle.front();
  const char first_upper = upper_of(first);
  const size_t last = text.size() - needle.size();
  // Whether the needle stands at `i`, its first byte known to fit.
  const auto at = [&](size_t i) {
    size_t k = 1;
    while (k < needle.size() && ascii::to_lower(text[i + k]) == needle[k]) ++k;
    return k == needle.size();
  };
  size_t i = 0;
#if defined(KVAR_RECORD_LIST_CHUNKS)
  // Candidates are where the first two bytes fit, 16 places at a time.
  if (needle.size() >= 2) {
    const char second = needle[1];
    const __m128i f1 = _mm_set1_epi8(first), f2 = _mm_set1_epi8(first_upper);
    const __m128i s1 = _mm_set1_epi8(second), s2 = _mm_set1_epi8(upper_of(second));
    for (; i + 16 <= last + 1 && i + 17 <= text.size(); i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
      const __m128i hit = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, f1), _mm_cmpeq_epi8(a, f2)),
                                        _mm_or_si128(_mm_cmpeq_epi8(b, s1), _mm_cmpeq_epi8(b, s2)));
      for (auto mask = static_cast<uint32_t>(_mm_movemask_epi8(hit)); mask != 0; mask &= mask - 1) {
        if (at(i + static_cast<size_t>(std::countr_zero(mask)))) return true;
      }
    }
  }
#endif
  for (; i <= last; ++i) {
    const char c = text[i];
    if ((c == first || c == first_upper) && at(i)) return true;
  }
  return false;
}

// A number of canonical text, held in its form so that values compare exactly.
struct NumberKey {
  enum class Form { kNegative, kUnsigned, kFloat } form = Form::kUnsigned;
  int64_t negative = 0;
  uint64_t unsigned_value = 0;
  double floating = 0;
};

NumberKey number_key(std::string_view text) {
  NumberKey key;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (text.front() == '-') {
      if (std::from_chars(begin, end, key.negative).ec == std::errc()) {
        key.form = NumberKey::Form::kNegative;
        return key;
      }
    } else if (std::from_chars(begin, end, key.unsigned_value).ec == std::errc()) {
      key.form = NumberKey::Form::kUnsigned;
      return key;
    }
  }
  key.form = NumberKey::Form::kFloat;
  std::from_chars(begin, end, key.floating);
  return key;
}

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// -1, 0 or 1 as the double `d` is below, equal to or above the integer.
int compare_float_unsigned(double d, uint64_t u) {
  if (d < 0) return -1;
  if (d >= 18446744073709551616.0) return 1;
  const double whole = std::floor(d);
  const auto t = static_cast<uint64_t>(whole);
  if (t != u) return three_way(t, u);
  return d > whole ? 1 : 0;
}

int compare_float_negative(double d, int64_t i) {
  if (d >= 0) return 1;
  if (d < -9223372036854775808.0) return -1;
  const double whole = std::floor(d);
  const auto t = static_cast<int64_t>(whole);
  if (t != i) return three_way(t, i);
  return d > whole ? 1 : 0;
}

int compare_numbers(const NumberKey& a, const NumberKey& b) {
  using Form = NumberKey::Form;
  if (a.form == Form::kFloat) {
    switch (b.form) {
      case Form::kFloat:
        return three_way(a.floating, b.floating);
      case Form::kUnsigned:
        return compare_float_unsigned(a.floating, b.unsigned_value);
      case Form::kNegative:
        return compare_float_negative(a.floating, b.negative);
    }
  }
  if (b.form == Form::kFloat) return -compare_numbers(b, a);
  if (a.form != b.form) return a.form == Form::kNegative ? -1 : 1;
  if (a.form == Form::kUnsigned) {
    return three_way(a.unsigned_value, b.unsigned_value);
  }
  return three_way(a.negative, b.negative);
}

// One record on its way through the sort.
struct SortEntry {
  enum class Group { kNumber, kString, kOther } group = Group::kOther;
  std::string_view record;
  NumberKey number;
  std::string_view string;  // decoded
};

// The steps that look inside a record.
class RecordSteps {
 public:
  RecordSteps(const Walk& walk, const RecordQuery& query) : walk_(walk) {
    if (query.match) {
      match_ = folded(*query.match);
      plain_match_ = std::none_of(match_->begin(), match_->end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
      });
    }
    if (query.sort) sort_ = written_name(*query.sort);
    for (const std::string& field : query.fields) fields_.push_back(written_name(field));
  }

  // Calls f(record, matched, sort_value) for each element of the array at
  // `list`, all in one walk: `matched` tells whether the record passes
  // match, `sort_value` is the text of its sort member (empty without one).
  template <class F>
  void each(size_t list, F&& f) const {
    if (match_ && !sort_ && plain_match_) {
      // A record can only match when its text holds the match text (as
      // written, since the text needs no escape): the walk into its members
      // is left to those that do.
      walk_.elements(list, [&](std::string_view record) {
        const bool matched =
            record.front() == '{' && contains_folded(record, *match_) && members_match(record);
        f(record, matched, std::string_view());
      });
      return;
    }
    struct Visitor {
      const RecordSteps& steps;
      F& f;
      std::string_view text;
      size_t begin;
      size_t depth = 0;
      bool object = false;  // the element is an object
      bool want_key = true;
      bool sort_member = false;  // the member is the sort member
      size_t value_begin = 0;
      bool matched = false;
      std::string_view sort_value = {};

      // Strings matter to match and sort only; without them only the
      // elements' own commas count.
      bool strings() const { return steps.match_ || steps.sort_; }
      bool commas() const { return depth == 0; }
      bool string(size_t open, size_t past) {
        // Only the members of an element that is an object count.
        if (depth != 1 || !object) return true;
        const std::string_view written = text.substr(open + 1, past - open - 2);
        if (want_key) {
          want_key = false;
          value_begin = past + 1;  // past the colon
          sort_member = steps.sort_ && written == *steps.sort_;
        } else if (steps.match_ && !matched) {
          matched = steps.contains(written);
        }
        return true;
      }

      bool mark(size_t pos, char c) {
        if (c == '{' || c == '[') {
          if (depth == 0) object = c == '{';
          ++depth;
          return true;
        }
        if (depth == 1 && object) {  // a member ends
          if (sort_member) sort_value = text.substr(value_begin, pos - value_begin);
          sort_member = false;
          want_key = true;
        }
        if (depth != 0) {
          if (c != ',') --depth;
          return true;
        }
        if (pos > begin) {
          f(text.substr(begin, pos - begin), !steps.match_ || (object && matched), sort_value);
        }
        begin = pos + 1;
        object = matched = false;
        sort_value = {};
        return c == ',';
      }
    } visitor{*this, f, walk_.text(), list + 1};
    walk_.scan(list + 1, visitor);
  }

  // Whether a top-level string member of the object `record` contains the
  // match text.
  bool members_match(std::string_view record) const {
    bool found = false;
    walk_.members(walk_.offset_of(record), [&](std::string_view, std::string_view value) {
      if (!found && value.front() == '"') found = contains(value.substr(1, value.size() - 2));
    });
    return found;
  }

  // Whether a string as written contains the match text.
  bool contains(std::string_view written) const {
    if (written.find('\\') == std::string_view::npos) return contains_folded(written, *match_);
    return contains_folded(decoded(written), *match_);
  }

  // The sort key of a record whose sort member is `value` (empty: none);
  // decoded strings are kept in `strings`.
  static SortEntry sort_entry(std::string_view record, std::string_view value,
                              std::deque<std::string>& strings) {
    SortEntry entry;
    entry.record = record;
    if (value.empty()) return entry;
    const char first = value.front();
    if (first == '"') {
      const std::string_view written = value.substr(1, value.size() - 2);
      entry.group = SortEntry::Group::kString;
      entry.string = written.find('\\') == std::string_view::npos
                         ? written
                         : std::string_view(strings.emplace_back(decoded(written)));
    } else if (first == '-' || ascii::is_digit(first)) {
      entry.group = SortEntry::Group::kNumber;
      entry.number = number_key(value);
    }
    return entry;
  }

  // Appends the record, with only the chosen fields when there are any.
  void append(std::string_view record, std::string& out) const {
    if (fields_.empty() || record.front() != '{') {
      out += record;
      return;
    }
    out += '{';
    bool first = true;
    walk_.members(walk_.offset_of(record), [&](std::string_view key, std::string_view value) {
      if (std::find(fields_.begin(), fields_.end(), key) == fields_.end()) return;
      if (!first) out += ',';
      first = false;
      // The key's quotes stand just around it in the text.
      const char* begin = key.data() - 1;
      out.append(begin, static_cast<size_t>(value.data() + value.size() - begin));
    });
    out += '}';
  }

 private:
  const Walk& walk_;
  std::optional<std::string> match_;
  bool plain_match_ = false;  // the match text is written as it is in a string
  std::optional<std::string> sort_;
  std::vector<std::string> fields_;
};

bool sorts_before(const SortEntry& a, const SortEntry& b, bool descending) {
  if (a.group != b.group) return a.group < b.group;
  switch (a.group) {
    case SortEntry::Group::kNumber: {
      const int c = compare_numbers(a.number, b.number);
      return descending ? c > 0 : c < 0;
    }
    case SortEntry::Group::kString:
      return descending ? b.string < a.string : a.string < b.string;
    case SortEntry::Group::kOther:
      break;
  }
  return false;
}

struct Counts {
  uint64_t total = 0;
  uint64_t matched = 0;
  uint64_t returned = 0;
};

// The selected records of the array at `list`, written as a JSON array.
std::string selected(const Walk& walk, size_t list, const RecordQuery& query, Counts& counts) {
  const RecordSteps steps(walk, query);
  const uint64_t limit = query.limit.value_or(UINT64_MAX);
  std::string out = "[";
  const auto take = [&](std::string_view record) {
    if (counts.returned != 0) out += ',';
    steps.append(record, out);
    ++counts.returned;
  };
  if (!query.sort) {
    steps.each(list, [&](std::string_view record, bool matched, std::string_view) {
      ++counts.total;
      if (!matched) return;
      if (counts.matched++ >= query.offset && counts.returned < limit) take(record);
    });
  } else if (!query.limit) {
    std::vector<SortEntry> entries;
    std::deque<std::string> strings;
    steps.each(list, [&](std::string_view record, bool matched, std::string_view value) {
      ++counts.total;
      if (matched) entries.push_back(RecordSteps::sort_entry(record, value, strings));
    });
    counts.matched = entries.size();
    std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
      return sorts_before(a, b, query.descending);
    });
    for (uint64_t k = query.offset; k < entries.size(); ++k) take(entries[k].record);
  } else {
    // Only the first offset + limit records in order are kept, in a heap
    // whose top is the last of them; the answer's order breaks ties.
    struct Ranked {
      SortEntry entry;
      uint64_t index;
    };
    const auto before = [&](const Ranked& a, const Ranked& b) {
      if (sorts_before(a.entry, b.entry, query.descending)) return true;
      if (sorts_before(b.entry, a.entry, query.descending)) return false;
      return a.index < b.index;
    };
    const uint64_t keep = query.offset + *query.limit;
    std::vector<Ranked> heap;
    std::deque<std::string> strings;
    steps.each(list, [&](std::string_view record, bool matched, std::string_view value) {
      ++counts.total;
      if (!matched) return;
      Ranked ranked{RecordSteps::sort_entry(record, value, strings), counts.matched++};
      if (heap.size() < keep) {
        heap.push_back(std::move(ranked));
        std::push_heap(heap.begin(), heap.end(), before);
      } else if (before(ranked, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), before);
        heap.back() = std::move(ranked);
        std::push_heap(heap.begin(), heap.end(), before);
      }
    });
    std::sort_heap(heap.begin(), heap.end(), before);
    for (uint64_t k = query.offset; k < heap.size(); ++k) take(heap[k].entry.record);
  }
  out += ']';
  return out;
}

std::string selection_text(const RecordQuery& query, const Counts& counts) {
  const uint64_t next = query.offset + counts.returned;
  std::string out = "{\"matched\":" + std::to_string(counts.matched) + ",\"next_offset\":";
  out += counts.returned != 0 && next < counts.matched ? std::to_string(next) : "null";
  out += ",\"offset\":" + std::to_string(query.offset);
  out += ",\"returned\":" + std::to_string(counts.returned);
  out += ",\"total\":" + std::to_string(counts.total) + "}";
  return out;
}

const char* kind_of(std::string_view value) {
  switch (value.front()) {
    case 'n':
      return "null";
    case 't':
    case 'f':
      return "a boolean";
    case '"':
      return "a string";
    case '[':
      return "an array";
    case '{':
      return "an object";
    default:
      return "a number";
  }
}

// A name from the answer as a message quotes it: decoded, and cut when long.
std::string quoted_name(std::string_view written) {
  constexpr size_t kLimit = 64;
  std::string name = decoded(written);
  if (name.size() > kLimit) {
    size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + "...";
  }
  return "\"" + name + "\"";
}

struct TopMember {
  std::string_view key;  // as written
  std::string_view value;
};

bool is_array_of_objects(const Walk& walk, std::string_view value) {
  if (value.front() != '[') return false;
  bool all = true;
  walk.elements(walk.offset_of(value),
                [&](std::string_view element) { all = all && element.front() == '{'; });
  return all;
}

Failure no_list(const std::string& detail) {
  return Failure("no list of records to select from: " + detail);
}

// Lists at most a few names, then how many more there are.
std::string name_list(const std::vector<std::string>& names) {
  constexpr size_t kShown = 8;
  std::string out;
  for (size_t k = 0; k < names.size() && k < kShown; ++k) {
    if (k != 0) out += ", ";
    out += names[k];
  }
  if (names.size() > kShown) out += " and " + std::to_string(names.size() - kShown) + " more";
  return out;
}

}  // namespace

Result<TextBlock> select_records(std::string_view canonical, std::string_view list_member,
                                 const RecordQuery& query) {
  const Walk walk(canonical);
  Counts counts;
  if (canonical.front() == '[') {
    std::string out = "{\"records\":" + selected(walk, 0, query, counts);
    out += ",\"selection\":" + selection_text(query, counts) + "}";
    return TextBlock(std::move(out));
  }
  if (canonical.front() != '{') {
    return no_list(std::string("the answer is ") + kind_of(canonical));
  }

  std::vector<TopMember> members;
  walk.members(0, [&](std::string_view key, std::string_view value) {
    members.push_back({key, value});
  });
  const std::string wanted = written_name(std::string(list_member));
  const TopMember* list = nullptr;
  const TopMember* named = nullptr;
  for (const TopMember& m : members) {
    if (m.key == wanted) named = &m;
  }
  std::vector<std::string> candidates;
  if (named != nullptr && named->value.front() == '[') {
    list = named;
  } else {
    for (const TopMember& m : members) {
      if (!is_array_of_objects(walk, m.value)) continue;
      list = &m;
      candidates.push_back(quoted_name(m.key));
    }
    if (candidates.size() != 1) {
      std::string detail = "the answer is an object with ";
      detail += named != nullptr ? "the member \"" + std::string(list_member) + "\" holding " +
                                       kind_of(named->value)
                                 : "no member \"" + std::string(list_member) + "\"";
      if (candidates.size() > 1) {
        detail += ", and more than one member holds an array of objects: " + name_list(candidates);
        return no_list(detail);
      }
      detail += " and no member holding an array of objects";
      if (members.empty()) return no_list(detail + "; it has no members");
      std::vector<std::string> held;
      for (const TopMember& m : members)
        held.push_back(quoted_name(m.key) + " " + kind_of(m.value));
      return no_list(detail + "; its members: " + name_list(held));
    }
  }

  // The name of the added member: the first of "selection", "_selection"...
  // that the answer does not use.
  std::string name = "selection";
  for (;;) {
    bool used = false;
    for (const TopMember& m : members) used = used || m.key == name;
    if (!used) break;
    name.insert(0, 1, '_');
  }
  const std::string records = selected(walk, walk.offset_of(list->value), query, counts);
  const std::string added = "\"" + name + "\":" + selection_text(query, counts);

  std::string out;
  out.reserve(canonical.size() - list->value.size() + records.size() + added.size());
  out += '{';
  bool placed = false;
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ',';
    first = false;
  };
  for (const TopMember& m : members) {
    if (!placed && decoded(m.key) > name) {
      separate();
      out += added;
      placed = true;
    }
    separate();
    const char* begin = m.key.data() - 1;  // at the key's opening quote
    if (&m == list) {
      out.append(begin, static_cast<size_t>(m.value.data() - begin));
      out += records;
    } else {
      out.append(begin, static_cast<size_t>(m.value.data() + m.value.size() - begin));
    }
  }
  if (!placed) {
    separate();
    out += added;
  }
  out += '}';
  return TextBlock(std::move(out));
}

}  // namespace kvar::json
