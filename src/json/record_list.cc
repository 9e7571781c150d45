// The answer is walked as canonical text (json/canonical_walk.h). Keys are
// compared in their written form: canonical text escapes exactly what the
// writer escapes, so a name written by the writer equals the key's text
// byte for byte when it is the same name.
#include "json/record_list.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <utility>

#include "base/ascii.h"
#include "json/canonical_walk.h"
#include "json/number_order.h"
#include "json/reader.h"
#include "json/scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace kvar::json {
namespace {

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
#if defined(KVAR_JSON_SCAN_SSE2)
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
  RecordSteps(const CanonicalWalk& walk, const RecordQuery& query) : walk_(walk) {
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
  const CanonicalWalk& walk_;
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
std::string selected(const CanonicalWalk& walk, size_t list, const RecordQuery& query,
                     Counts& counts) {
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

bool is_array_of_objects(const CanonicalWalk& walk, std::string_view value) {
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
  const CanonicalWalk walk(canonical);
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
