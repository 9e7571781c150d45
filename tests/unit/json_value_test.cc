// The JSON value: kinds and accessors, number forms, and objects that keep
// their members sorted with unique keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "json/value.h"

namespace kvar::json {
namespace {

// Checks the JSON value and object types through their public calls; each case builds its own
// values and shares no state with the others. Object cases read the result through keys_of, which
// joins the keys in iteration order with a comma after each, so one string comparison proves both
// order and uniqueness, and an empty key shows as a bare comma. Duplicate keys are tried through
// set, the initializer list and from_unsorted, and by each route the value given last must win.
// The largest case compares from_unsorted with a std::map filled from the same keys.
std::string keys_of(const Object& o) {
  std::string keys;
  for (const Member& m : o) keys += m.key + ",";
  return keys;
}

TEST(JsonValueTest, KindsAndAccessors) {
  EXPECT_TRUE(Value().is_null());
  EXPECT_TRUE(Value::null().is_null());
  EXPECT_TRUE(Value::boolean(false).is_bool());
  EXPECT_FALSE(Value::boolean(false).as_bool());
  EXPECT_EQ(Value::unsigned_int(7).as_unsigned(), 7u);
  EXPECT_EQ(Value::negative_int(-7).as_negative(), -7);
  EXPECT_EQ(Value::floating(2.5).as_float(), 2.5);
  EXPECT_EQ(Value::string("x").as_string(), "x");
  EXPECT_TRUE(Value(Array{}).is_array());
  EXPECT_TRUE(Value(Object{}).is_object());
  for (const Value& v : {Value::unsigned_int(1), Value::negative_int(-1), Value::floating(1)}) {
    EXPECT_TRUE(v.is_number());
  }
  EXPECT_FALSE(Value::string("1").is_number());
  EXPECT_FALSE(Value::boolean(true).is_number());
}

TEST(JsonValueTest, IntegerPicksTheFormBySign) {
  EXPECT_EQ(Value::integer(0).kind(), Value::Kind::kUnsigned);
  EXPECT_EQ(Value::integer(5).kind(), Value::Kind::kUnsigned);
  EXPECT_EQ(Value::integer(-5).kind(), Value::Kind::kNegative);
  // The smallest int64_t has no positive counterpart, so negating it on the way would overflow; it
  // has to come back unchanged.
  EXPECT_EQ(Value::integer(std::numeric_limits<int64_t>::min()).as_negative(),
            std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Value::integer(std::numeric_limits<int64_t>::max()).as_unsigned(),
            uint64_t{9223372036854775807});
}

TEST(JsonValueTest, ToDoubleConvertsEveryNumberForm) {
  // 2^64 - 1 has no exact double. Both sides round to 2^64, so exact comparison works here.
  EXPECT_EQ(Value::unsigned_int(18446744073709551615u).to_double(), 18446744073709551615.0);
  EXPECT_EQ(Value::negative_int(-3).to_double(), -3.0);
  EXPECT_EQ(Value::floating(0.5).to_double(), 0.5);
  // A value that is not a number gives 0.0 even if its text reads as one, so only is_number tells
  // it from a real zero.
  EXPECT_EQ(Value::string("4").to_double(), 0.0);
}

TEST(JsonValueTest, EqualityComparesFormAndContent) {
  // 5, 5.0 and the string "5" are different values.
  EXPECT_NE(Value::unsigned_int(5), Value::floating(5.0));
  EXPECT_NE(Value::unsigned_int(5), Value::string("5"));
  EXPECT_EQ(Value::floating(5.0), Value::floating(5.0));
  EXPECT_NE(Value(), Value::boolean(false));
  EXPECT_EQ(Value(Array{Value::unsigned_int(1), Value()}),
            Value(Array{Value::unsigned_int(1), Value()}));
  EXPECT_NE(Value(Array{Value::unsigned_int(1)}), Value(Array{Value::unsigned_int(2)}));
  EXPECT_EQ(Value(Object{{"a", Value::unsigned_int(1)}, {"b", Value()}}),
            Value(Object{{"b", Value()}, {"a", Value::unsigned_int(1)}}));
  EXPECT_NE(Value(Object{{"a", Value()}}), Value(Object{{"b", Value()}}));
}

TEST(JsonValueTest, ObjectKeepsKeysSortedAndUnique) {
  Object o;
  o.set("m", Value::unsigned_int(1));
  o.set("a", Value::unsigned_int(2));
  o.set("z", Value::unsigned_int(3));
  // Setting a key that is present replaces its value: m goes from 1 to 4 and the size stays 3.
  o.set("m", Value::unsigned_int(4));
  EXPECT_EQ(keys_of(o), "a,m,z,");
  EXPECT_EQ(o.size(), 3u);
  EXPECT_EQ(*o.find("m"), Value::unsigned_int(4));
  EXPECT_EQ(o.find("q"), nullptr);
  // The empty string is a valid key, so looking it up must report it absent here, not match the
  // first member.
  EXPECT_EQ(o.find(""), nullptr);
  *o.find("a") = Value::string("changed");
  EXPECT_EQ(*o.find("a"), Value::string("changed"));
}

TEST(JsonValueTest, ObjectOrderIsByteOrder) {
  // Upper case before lower case, and UTF-8 lead bytes (>= 0x80) after ASCII.
  const Object o{{"b", Value()},  {"B", Value()}, {"\xC3\xA9", Value()},
                 {"ba", Value()}, {"", Value()},  {"1", Value()}};
  EXPECT_EQ(keys_of(o), ",1,B,b,ba,\xC3\xA9,");
}

TEST(JsonValueTest, InitializerListLastOfEqualKeysWins) {
  const Object o{{"k", Value::unsigned_int(1)}, {"k", Value::unsigned_int(2)}};
  EXPECT_EQ(o.size(), 1u);
  EXPECT_EQ(*o.find("k"), Value::unsigned_int(2));
}

TEST(JsonValueTest, FromUnsortedSortsAndLastWins) {
  std::vector<Member> members;
  members.push_back({"c", Value::unsigned_int(1)});
  members.push_back({"a", Value::unsigned_int(2)});
  members.push_back({"c", Value::unsigned_int(3)});
  members.push_back({"b", Value::unsigned_int(4)});
  members.push_back({"a", Value::unsigned_int(5)});
  members.push_back({"c", Value::unsigned_int(6)});
  // Equal keys are apart in the input, and their input order has to decide the winner after
  // sorting: c arrives as 1, 3, 6 and ends as 6, a as 2, 5 and ends as 5.
  const Object o = Object::from_unsorted(std::move(members));
  EXPECT_EQ(keys_of(o), "a,b,c,");
  EXPECT_EQ(*o.find("a"), Value::unsigned_int(5));
  EXPECT_EQ(*o.find("b"), Value::unsigned_int(4));
  EXPECT_EQ(*o.find("c"), Value::unsigned_int(6));
}

TEST(JsonValueTest, FromUnsortedKeepsSortedInputAndDropsAdjacentDuplicates) {
  std::vector<Member> sorted{{"a", Value::unsigned_int(1)}, {"b", Value::unsigned_int(2)}};
  EXPECT_EQ(keys_of(Object::from_unsorted(std::move(sorted))), "a,b,");
  // These keys are already in non-descending order, so a test for sorted input that let equal
  // neighbours pass would leave two members.
  std::vector<Member> dup{{"a", Value::unsigned_int(1)}, {"a", Value::unsigned_int(2)}};
  const Object o = Object::from_unsorted(std::move(dup));
  EXPECT_EQ(o.size(), 1u);
  EXPECT_EQ(*o.find("a"), Value::unsigned_int(2));
  EXPECT_TRUE(Object::from_unsorted({}).empty());
}

TEST(JsonValueTest, FromUnsortedAgreesWithAMapForFewAndManyMembers) {
  // Sizes on both sides of the point where the sort changes method, keys
  // drawn with repeats, so that runs of equal keys land anywhere.
  for (size_t size : {2u, 3u, 15u, 16u, 17u, 40u, 200u}) {
    std::vector<Member> members;
    std::map<std::string, uint64_t> last;
    // The seed depends on the size alone and unsigned arithmetic wraps, so a failing size fails
    // again with the same keys.
    uint32_t seed = static_cast<uint32_t>(size) * 2654435761u;
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      std::string key = "k";
      // The upper bits are used because the low bits of such a generator repeat quickly. Size 16
      // draws from the nine names k0 to k8, so at least seven members repeat a key.
      key += std::to_string((seed >> 16) % (size / 2 + 1));
      members.push_back({key, Value::unsigned_int(i)});
      last[key] = i;
    }
    std::string duplicate;
    const Object o = Object::from_unsorted(std::move(members), &duplicate);
    // Must stop here on a mismatch, or the walk below could step past the end of the map.
    ASSERT_EQ(o.size(), last.size()) << size;
    auto expected = last.begin();
    for (const Member& m : o) {
      EXPECT_EQ(m.key, expected->first) << size;
      EXPECT_EQ(m.value, Value::unsigned_int(expected->second)) << size;
      ++expected;
    }
    // No key is empty, as each starts with k, so an empty string can mean that no key was
    // repeated. Otherwise it must hold a key from the input; which one is left open.
    EXPECT_EQ(duplicate.empty(), last.size() == size) << size;
    if (!duplicate.empty()) {
      EXPECT_EQ(last.count(duplicate), 1u);
    }
  }
}

TEST(JsonValueTest, GetLooksUpMembersOfObjectsOnly) {
  const Value v = Object{{"id", Value::unsigned_int(42)}};
  ASSERT_NE(v.get("id"), nullptr);
  EXPECT_EQ(*v.get("id"), Value::unsigned_int(42));
  EXPECT_EQ(v.get("missing"), nullptr);
  EXPECT_EQ(Value(Array{Value()}).get("id"), nullptr);
  EXPECT_EQ(Value::string("id").get("id"), nullptr);
}

TEST(JsonValueTest, CopiesAreIndependent) {
  Value original = Object{{"list", Array{Value::unsigned_int(1)}}};
  Value copy = original;
  // The change is made two levels down, so a copy that shared its nested array would show two
  // elements in the original.
  copy.as_object().find("list")->as_array().push_back(Value::unsigned_int(2));
  EXPECT_EQ(original.get("list")->as_array().size(), 1u);
  EXPECT_EQ(copy.get("list")->as_array().size(), 2u);
}

}  // namespace
}  // namespace kvar::json
