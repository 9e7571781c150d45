// Reading only part of a JSON text. A Selection says which parts of a value
// to keep, and how: as a tree, as its canonical text (a RawJson value, about
// the size of the text itself), or not at all; of an object only some
// members, of an array only the elements a test accepts. Everything else is
// passed over without being built, so a tool that needs a few members of a
// large answer holds little more than the answer's text.
//
// A value whose type does not fit its selection (members of something that
// is not an object, elements of something that is not an array) reads as
// null, and so does a skipped value; a member that is not there is left out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "json/value.h"

namespace kvar::json {

class Selection {
 public:
  // Which selection a member key gets; nullptr leaves the member out.
  using MemberPicker = std::function<const Selection*(std::string_view key)>;
  // Whether an element, read with its selection, is kept.
  using ElementTest = std::function<bool(const Value& element)>;

  // Nothing of the value: null.
  static Selection nothing();
  // The whole value as a tree.
  static Selection tree();
  // The whole value as its canonical compact text (Value::raw).
  static Selection text();
  // A tree when the value is null, a boolean, a number or a string; null for
  // an array or an object, whose contents are never built.
  static Selection scalar();
  // Of an object, the members named here, each read with its selection.
  static Selection members(std::vector<std::pair<std::string, Selection>> named);
  // Of an object, the members `pick` gives a selection for. `pick` must
  // return selections that outlive the read.
  static Selection members(MemberPicker pick);
  // Of an array, every element read with `each` and kept when `keep` accepts
  // it; the result is the array of the kept elements.
  static Selection elements(Selection each, ElementTest keep);

  enum class Kind { kNothing, kTree, kText, kScalar, kMembers, kElements };
  Kind kind() const { return kind_; }

 private:
  friend class SelectedReader;

  explicit Selection(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::shared_ptr<const std::vector<std::pair<std::string, Selection>>> named_;
  MemberPicker pick_;
  std::shared_ptr<const Selection> each_;
  ElementTest keep_;
};

// Reads `text` as one JSON text and keeps what `selection` asks for. The
// whole text is checked as parse() checks it: it fails exactly when parse()
// fails, with the same message.
Result<Value> parse_selected(std::string_view text, const Selection& selection);

// The same for text that is canonical already (as canonicalize() or the
// writer produced it), which is not checked again.
Value select_from_canonical(std::string_view canonical, const Selection& selection);

}  // namespace kvar::json
