// Selecting records from the list in a JSON answer: which records match a
// text, in which order, which page of them, and which of their members. The
// answer is read as canonical text (json/canonical.h) and the result written
// as canonical text, record by record from slices of the answer, so that a
// large list is never built as a tree and the result holds only the page.
//
// The list is the answer itself when it is an array; otherwise its member
// named `list_member` when that is an array; otherwise its only member whose
// value is an array of objects (an empty array counts). The result is the
// answer with that list replaced by the selected records and one member
// added, named "selection" (or "_selection", "__selection"..., the first name
// the answer does not use), holding the counts:
//   {"matched":M,"next_offset":N|null,"offset":O,"returned":R,"total":T}
// An array answer becomes {"records":[...],"selection":{...}}.
//
// The steps apply in the order match, sort, offset, limit, fields:
//  - match keeps the records with a member whose value is a string that
//    contains the text (escapes decoded), ASCII letters compared without
//    regard to case;
//  - sort orders by one member: records where it is a number first, by
//    value (integers and floating numbers compared exactly), then those where
//    it is a string, by its bytes, then all others in the answer's order;
//    descending reverses the numbers and the strings among themselves; ties
//    keep the answer's order;
//  - offset skips that many records, limit keeps at most that many;
//  - fields keeps only the named members of each record (an element that is
//    not an object is kept as it is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/text_block.h"

namespace kvar::json {

struct RecordQuery {
  std::optional<std::string> match;  // decoded text, not empty
  std::optional<std::string> sort;   // a member name, not empty
  bool descending = false;
  uint64_t offset = 0;
  std::optional<uint64_t> limit;
  std::vector<std::string> fields;  // empty: every member
};

// `canonical` must be canonical JSON text. Fails, saying what the answer
// holds, when it has no list to select from or more than one candidate.
Result<TextBlock> select_records(std::string_view canonical, std::string_view list_member,
                                 const RecordQuery& query);

}  // namespace kvar::json
