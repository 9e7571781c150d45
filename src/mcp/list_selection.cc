/*
 * Fetches a list from the admin API and narrows it to the records a call asks for, working on the
 * answer's text instead of building its values.
 */
#include "mcp/list_selection.h"

#include <memory>
#include <optional>
#include <utility>

#include "mcp/handlers.h"

namespace kvar::mcp {

bool selects_records(const ToolArgs& args) {
  // Presence counts, not the value: an offset of 0 given explicitly still takes the selecting
  // path, and so gets the counts added.
  return args.limit || args.offset || args.match || args.sort || args.fields;
}

json::RecordQuery record_query(const ToolArgs& args) {
  json::RecordQuery query;
  query.match = args.match;
  if (args.sort) {
    // A leading '-' asks for descending order and is not part of the field name: "-name" sorts by
    // "name", descending. Only one is removed.
    const bool descending = args.sort->starts_with('-');
    query.sort = descending ? args.sort->substr(1) : *args.sort;
    query.descending = descending;
  }
  query.offset = args.offset.value_or(0);
  query.limit = args.limit;
  if (args.fields) query.fields = *args.fields;
  return query;
}

ToolOutcome list_through(const ToolContext& context, std::string_view path,
                         std::string_view list_member, const ToolArgs& args) {
  if (!selects_records(args)) return pass_through(context, "GET", path, std::nullopt);
  // The answer is read as its canonical text; only the page is written anew.
  auto answer = context.admin.request_text("GET", path, std::nullopt);
  // A failed request is returned before any selection, so the client sees the admin failure
  // itself.
  if (!answer.ok()) return std::move(answer).failure();
  Result<TextBlock> selected =
      json::select_records(answer->view(), list_member, record_query(args));
  if (!selected.ok()) return std::move(selected).failure();
  return json::Value::raw(std::make_shared<const TextBlock>(std::move(selected).value()));
}

}  // namespace kvar::mcp
