// Fuzz target for select_records: for any JSON text (in its canonical form)
// and a query drawn from the input's first bytes, the selection either fails
// or gives an object that keeps every other member of the answer as it was,
// whose counts agree with the reader's view of the list, and whose records
// are elements of that list; the walk that looks into strings (a sort on a
// member no record has) and the one that passes over them give the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fail.h"
#include "json/canonical.h"
#include "json/reader.h"
#include "json/record_list.h"
#include "json/writer.h"

namespace {

using kvar::fuzz::fail;
using kvar::json::Value;

// The list the selection should take, as the reader sees the answer.
const Value* list_of(const Value& answer, std::string& name) {
  if (answer.is_array()) return &answer;
  if (!answer.is_object()) return nullptr;
  if (const Value* named = answer.get("players"); named != nullptr && named->is_array()) {
    name = "players";
    return named;
  }
  const Value* only = nullptr;
  for (const kvar::json::Member& m : answer.as_object()) {
    if (!m.value.is_array()) continue;
    bool objects = true;
    for (const Value& e : m.value.as_array()) objects = objects && e.is_object();
    if (!objects) continue;
    if (only != nullptr) return nullptr;
    only = &m.value;
    name = m.key;
  }
  return only;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t shape = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const kvar::Result<kvar::TextBlock> canonical = kvar::json::canonicalize(text);
  if (!canonical.ok()) return 0;
  const Value answer = kvar::json::parse(canonical->view()).value();

  kvar::json::RecordQuery query;
  query.offset = shape & 3;
  if (shape & 4) query.limit = 1 + ((shape >> 3) & 3);
  if (shape & 32) query.match = "a";
  if (shape & 64) query.fields = {"id", "a"};
  const kvar::Result<kvar::TextBlock> selected =
      kvar::json::select_records(canonical->view(), "players", query);

  std::string name;
  const Value* list = list_of(answer, name);
  if (list == nullptr) {
    if (selected.ok()) fail("selected without a list", canonical->view());
    return 0;
  }
  if (!selected.ok()) fail(selected.failure().message().c_str(), canonical->view());
  const kvar::Result<Value> reply = kvar::json::parse(selected->view());
  if (!reply.ok()) fail("reply is not JSON", selected->view());
  if (kvar::json::to_string(*reply) != selected->view())
    fail("reply not canonical", selected->view());

  // Every other member of the answer is kept as it was.
  std::string added = "selection";
  if (answer.is_object()) {
    while (answer.get(added) != nullptr) added.insert(0, 1, '_');
    for (const kvar::json::Member& m : answer.as_object()) {
      if (m.key == name) continue;
      const Value* kept = reply->get(m.key);
      if (kept == nullptr || !(*kept == m.value)) fail("member lost", m.key);
    }
    if (reply->as_object().size() != answer.as_object().size() + 1) fail("extra member", added);
  } else {
    name = "records";
  }
  const Value* counts = reply->get(added);
  const Value* records = reply->get(name);
  if (counts == nullptr || records == nullptr || !records->is_array())
    fail("shape", selected->view());
  const uint64_t total = counts->get("total")->as_unsigned();
  const uint64_t matched = counts->get("matched")->as_unsigned();
  const uint64_t returned = counts->get("returned")->as_unsigned();
  if (total != list->as_array().size()) fail("total", selected->view());
  if (returned != records->as_array().size() || matched > total) fail("counts", selected->view());
  if (!query.match && matched != total) fail("matched without match", selected->view());
  const uint64_t rest = matched > query.offset ? matched - query.offset : 0;
  if (returned != (query.limit && *query.limit < rest ? *query.limit : rest)) {
    fail("returned", selected->view());
  }
  if (!query.match && query.fields.empty()) {
    for (uint64_t k = 0; k < returned; ++k) {
      if (!(records->as_array()[k] == list->as_array()[query.offset + k])) {
        fail("record", selected->view());
      }
    }
  }

  // The walk that looks into every string agrees: a sort on a member no
  // record has keeps the answer's order (the canonical text writes the
  // member's name as "\u0001missing", so an input can hold it too).
  if (canonical->view().find("\\u0001missing") != std::string_view::npos) return 0;
  kvar::json::RecordQuery sorted = query;
  sorted.sort = "\x01missing";
  const kvar::Result<kvar::TextBlock> walked =
      kvar::json::select_records(canonical->view(), "players", sorted);
  if (!walked.ok() || walked->view() != selected->view()) fail("walks differ", canonical->view());
  return 0;
}
