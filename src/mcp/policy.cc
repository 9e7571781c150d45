/*
 * Turns the startup settings into a policy and takes each tool call through it. Parsing validates
 * the settings and renders the filtered tool catalogues ahead of time. A call then passes, in
 * order, the caller's gate, the tool selection, the action limit and a person's confirmation, and
 * the first one that objects ends it. A changing call that gets through is logged as an intent,
 * counted against the limit, run, and logged again with its outcome. The call counter, limiter and
 * pending confirmations carry state from one call to the next.
 */
#include "mcp/policy.h"

#include <algorithm>
#include <variant>

#include "base/random.h"
#include "base/utc_clock.h"
#include "json/writer.h"
#include "mcp/catalogue.h"
#include "mcp/secret_guard.h"

namespace kvar::mcp {
namespace {

using json::Array;
using json::Object;
using json::Value;

constexpr char kHex[] = "0123456789abcdef";

// Two lowercase digits for each byte, high half first: the byte 0x3f becomes "3f". Iterating as
// unsigned char keeps the shift and the index non-negative for bytes above 0x7f.
std::string hex(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// The admin API of one action, passed through, with the status of the
// answer to its last POST (the request that changes the shard) kept.
class RecordingAdminApi final : public admin::AdminApi {
 public:
  // Only a reference is kept, so the wrapped API must outlive this object.
  explicit RecordingAdminApi(admin::AdminApi& inner) : inner_(inner) {}

  Result<Value> request(std::string_view method, std::string_view path,
                        std::optional<Value> body) override {
    // The request goes first and note() second in each of these overrides, since the inner API's
    // last status describes this request only once it has returned.
    auto answer = inner_.request(method, path, std::move(body));
    note(method);
    return answer;
  }
  Result<TextBlock> request_text(std::string_view method, std::string_view path,
                                 std::optional<Value> body) override {
    auto answer = inner_.request_text(method, path, std::move(body));
    note(method);
    return answer;
  }
  Result<Value> request_selected(std::string_view method, std::string_view path,
                                 std::optional<Value> body,
                                 const json::Selection& selection) override {
    auto answer = inner_.request_selected(method, path, std::move(body), selection);
    note(method);
    return answer;
  }
  std::optional<uint16_t> last_status() const override { return inner_.last_status(); }

  // The status of the last POST's answer; null when none was sent or none
  // arrived.
  Value action_status() const {
    return action_status_ ? Value::unsigned_int(*action_status_) : Value();
  }

 private:
  void note(std::string_view method) {
    // Other methods leave the kept status alone, so a GET that a handler sends after its POST does
    // not replace the status of the action.
    if (method == "POST") action_status_ = inner_.last_status();
  }

  admin::AdminApi& inner_;
  std::optional<uint16_t> action_status_;
};

Value client_of(const CallInfo* call) {
  // Null when neither name nor version is known; with just one of them, the object holds that one
  // alone.
  if (call == nullptr || (!call->client_name && !call->client_version)) return Value();
  Object client;
  if (call->client_name) client.set("name", Value::string(*call->client_name));
  if (call->client_version) client.set("version", Value::string(*call->client_version));
  return client;
}

long long elapsed_ms(MonotonicClock::time_point since) {
  // Measured on the monotonic clock, so a change of the system time during the call does not
  // distort the duration. Fractions of a millisecond are dropped.
  return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicClock::now() - since)
      .count();
}

// The name the shard lists for each player id among `ids`, from one
// /v1/players answer; an id not found stays out.
std::vector<std::pair<uint64_t, std::string>> player_names(admin::AdminApi& admin,
                                                           const std::vector<uint64_t>& ids) {
  std::vector<std::pair<uint64_t, std::string>> names;
  Result<Value> answer = admin.request("GET", "/v1/players", std::nullopt);
  if (!answer.ok()) return names;
  const Value* players = answer->get("players");
  if (players == nullptr || !players->is_array()) return names;
  for (const Value& player : players->as_array()) {
    const Value* id = player.get("id");
    const Value* name = player.get("name");
    // A row without an unsigned id and a string name is passed over, and the rows after it are
    // still read.
    if (id == nullptr || !id->is_unsigned() || name == nullptr || !name->is_string()) continue;
    for (uint64_t wanted : ids) {
      if (id->as_unsigned() == wanted) names.emplace_back(wanted, name->as_string());
    }
  }
  return names;
}

}  // namespace

Value checked_arguments(const ToolDef& tool, const ToolArgs& args) {
  // Each rule's slot is a pointer to a member of ToolArgs, and that member's type picks the JSON
  // type. Plain members are always written, while an optional one is written only when set. The
  // result feeds the audit lines, the text shown to the person and the binding of a confirmation,
  // so a change here changes all three.
  Object out;
  for (const ArgRule& rule : tool.arguments) {
    std::visit(
        [&](auto member) {
          const auto& value = args.*member;
          using T = std::decay_t<decltype(value)>;
          const std::string key(rule.name());
          if constexpr (std::is_same_v<T, uint64_t>) {
            out.set(key, Value::unsigned_int(value));
          } else if constexpr (std::is_same_v<T, int64_t>) {
            out.set(key, Value::integer(value));
          } else if constexpr (std::is_same_v<T, std::optional<double>>) {
            if (value) out.set(key, Value::floating(*value));
          } else if constexpr (std::is_same_v<T, std::optional<uint64_t>>) {
            if (value) out.set(key, Value::unsigned_int(*value));
          } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            if (value) out.set(key, Value::string(*value));
          } else if constexpr (std::is_same_v<T, std::optional<std::vector<std::string>>>) {
            if (value) {
              Array names;
              for (const std::string& name : *value) names.push_back(Value::string(name));
              out.set(key, std::move(names));
            }
          } else if constexpr (std::is_same_v<T, std::string>) {
            out.set(key, Value::string(value));
          } else {
            // Whatever matches no branch above lands here as a boolean. A new slot type needs a
            // branch of its own, or it is treated as one.
            out.set(key, Value::boolean(value));
          }
        },
        rule.slot());
  }
  return out;
}

Result<std::unique_ptr<Policy>> Policy::parse(const PolicyText& text, bool read_only,
                                              bool list_paging) {
  // Settings are taken one after another and the first invalid one ends the parse with its
  // failure, so no half-built policy is handed out.
  std::unique_ptr<Policy> policy(new Policy());
  Result<ToolSelection> selection = ToolSelection::parse(text.tools, text.disabled_tools);
  if (!selection.ok()) return std::move(selection).failure();
  policy->selection_ = std::move(selection).value();
  // A selection can be valid on its own and still leave nothing, for example when it names only
  // tools that read-only mode withholds. The message therefore quotes each setting that
  // contributed.
  if (!policy->selection_.offers_any(read_only)) {
    std::string what;
    if (text.tools) what += std::string(kToolsVariable) + "='" + *text.tools + "'";
    if (text.disabled_tools) {
      if (!what.empty()) what += " and ";
      what += std::string(kDisabledToolsVariable) + "='" + *text.disabled_tools + "'";
    }
    if (read_only) what += " with --read-only";
    return Failure("invalid tool selection: " + what + " leaves no tool to offer");
  }
  // Without this setting limiter_ stays empty and run() applies no limit.
  if (text.action_limit) {
    Result<ActionLimit> limit = ActionLimit::parse(*text.action_limit);
    if (!limit.ok()) return std::move(limit).failure();
    policy->limiter_.emplace(std::move(limit).value());
  }
  if (text.confirm) {
    Result<ConfirmMode> mode = parse_confirm_mode(*text.confirm);
    if (!mode.ok()) return std::move(mode).failure();
    policy->confirm_ = *mode;
  }
  if (text.audit_log) policy->audit_.emplace(*text.audit_log);

  Result<std::string> random = system_random_bytes(6);
  // Six random bytes give a prefix of 12 hex digits, which tells the calls of one policy object
  // from those of another in the log. A failure of the random source is no reason to refuse to
  // start; the ids then begin with "0-".
  policy->call_prefix_ = random.ok() ? hex(*random) : "0";

  const ToolSelection& offered = policy->selection_;
  // Both variants are rendered here, and the bool serves as the array index (0 full, 1 read-only),
  // so the accessors below only pick a finished text.
  for (bool ro : {false, true}) {
    Array handshake, modern;
    for (const Value& def : build_tool_catalogue(ro, list_paging)) {
      const Value* name = def.get("name");
      // The lookup is dereferenced unchecked: every name in the built catalogues must exist in the
      // tool table.
      if (offered.offers(*find_tool(name->as_string()))) handshake.push_back(def);
    }
    for (const Value& def : build_modern_tool_catalogue(ro)) {
      const Value* name = def.get("name");
      if (offered.offers(*find_tool(name->as_string()))) modern.push_back(def);
    }
    policy->catalogue_[ro] = std::make_shared<const TextBlock>(json::to_string(Value(handshake)));
    policy->modern_catalogue_[ro] =
        std::make_shared<const TextBlock>(json::to_string(Value(modern)));
  }
  return policy;
}

Status Policy::check_audit_log() const {
  // No audit log configured counts as success.
  if (!audit_) return {};
  return audit_->check();
}

const std::shared_ptr<const TextBlock>& Policy::catalogue_text(bool read_only) const {
  // This is a reference to the policy's own pointer; a caller that may outlive the policy must
  // copy the shared_ptr.
  return catalogue_[read_only];
}

const std::shared_ptr<const TextBlock>& Policy::modern_catalogue_text(bool read_only) const {
  return modern_catalogue_[read_only];
}

// What every line of one call shares.
struct Policy::Line {
  std::string call_id;
  // A reference, so the tool definition must outlive the line.
  const ToolDef& tool;
  Value arguments;
  Value reason;
  MonotonicClock::time_point start;
  // The admin token to look for in the log lines of this call; it is used for marking and is not
  // itself written as a member.
  std::string token;
};

namespace {

Value line_value(const std::string& phase, const std::string& call_id, const ToolDef& tool,
                 const Value& arguments, const Value& reason, const CallInfo* call) {
  // These members are common to the three phases "refused", "intent" and "outcome". The callers
  // add outcome, message, status and duration to the first and last, so an intent line has none of
  // those.
  Object line{{"time", Value::string(utc_now_iso8601_ms())},
              {"call", Value::string(call_id)},
              {"phase", Value::string(phase)},
              {"era", Value::string(call != nullptr ? call->era : kHandshakeEra)},
              {"client", client_of(call)},
              {"tool", Value::string(std::string(tool.name))},
              {"arguments", arguments},
              {"reason", reason}};
  return line;
}

// `line` with the admin token marked wherever it shows; a line where it
// cannot be marked loses its client-given members.
Value guarded(Value line, const std::string& token) {
  const TokenGuard guard(token);
  // The search runs over the rendered line, so the token is noticed in whichever member it stands.
  // With an inactive guard or no match, the line goes back unchanged.
  if (!guard.active() || !guard.found_in(json::to_string(line))) return line;
  // Marking works on a copy, which leaves the original whole for the fallback if it fails.
  Value copy = line;
  if (guard.mark_value(copy)) return copy;
  for (const char* member : {"arguments", "reason", "message", "client"}) {
    // Only members already present are replaced, because set() would otherwise add a "message" to
    // an intent line.
    if (line.as_object().find(member) != nullptr) {
      line.as_object().set(member, Value::string(std::string(kTokenMarker)));
    }
  }
  return line;
}

}  // namespace

ToolOutcome Policy::refuse(const Line& base, const CallInfo* call, std::string outcome,
                           std::string message) {
  // The refusal stands whether or not its line can be written, so the result of the append is
  // dropped. The status is null because the tool's handler has not run at this point.
  if (audit_) {
    Value line = line_value("refused", base.call_id, base.tool, base.arguments, base.reason, call);
    line.as_object().set("outcome", Value::string(outcome));
    line.as_object().set("message", Value::string(message));
    line.as_object().set("status", Value());
    line.as_object().set("duration_ms", Value::integer(elapsed_ms(base.start)));
    (void)audit_->append(guarded(std::move(line), base.token));
  }
  return Failure(std::move(message));
}

ToolOutcome Policy::ask(const ToolContext& context, const ToolDef& tool, const ToolArgs& args,
                        const std::string& binding) {
  // The state is tied to the binding, that is to the tool and its exact arguments, so it can later
  // be checked against the call that presents it.
  Result<std::string> state = pending_.issue(binding, MonotonicClock::now());
  if (!state.ok()) {
    return Failure("kvar-mcp could not make a confirmation request (" + state.failure().message() +
                   "); nothing was sent to the shard");
  }
  // The player ids among the arguments, named as the shard lists them.
  std::vector<uint64_t> ids;
  for (std::string_view key : tool.player_ids) {
    const ArgRule* rule = tool.argument(key);
    if (rule == nullptr) continue;
    // Only slots that hold a plain uint64_t yield an id. get_if returns a pointer to the member
    // pointer, which is why args.**member below dereferences twice.
    if (const auto* member = std::get_if<uint64_t ToolArgs::*>(&rule->slot())) {
      ids.push_back(args.**member);
    }
  }
  std::optional<std::vector<std::pair<uint64_t, std::string>>> names;
  if (!ids.empty()) names = player_names(context.admin, ids);

  std::string described;
  const Value arguments = checked_arguments(tool, args);
  // In the order the tool declares its arguments.
  for (const ArgRule& rule : tool.arguments) {
    const std::string key(rule.name());
    const Value* value = arguments.get(key);
    // Optional arguments that were not given have no value here and are left out. The reason is
    // skipped because it gets a sentence of its own below.
    if (value == nullptr || key == "reason") continue;
    if (!described.empty()) described += ", ";
    // Values appear as JSON, so strings keep their quotes and escapes: arguments "id" 7 and "note"
    // abc read as id 7, note "abc".
    described += key + " " + json::to_string(*value);
    const bool player =
        std::find(tool.player_ids.begin(), tool.player_ids.end(), key) != tool.player_ids.end();
    if (player && value->is_unsigned()) {
      std::string name;
      if (names) {
        for (const auto& [id, listed] : *names) {
          if (id == value->as_unsigned()) name = listed;
        }
      }
      if (!names) {
        described += " (the shard's player list could not be read)";
      } else {
        described += name.empty() ? " (no player with this id is online)"
                                  : " (player " + json::to_string(Value::string(name)) + ")";
      }
    }
  }
  std::string message = "Allow the assistant to run \"" + std::string(tool.title) + "\" (" +
                        std::string(tool.name) + ") on the live shard";
  message += described.empty() ? "." : " with " + described + ".";
  if (tool.argument("reason") != nullptr) {
    // Quoting the reason as a JSON string shows where the client's text begins and ends, since
    // quotes and line breaks inside it are escaped.
    message += " Reason given: " + json::to_string(Value::string(args.reason)) + ".";
  }
  message += " Set confirm to true to carry it out once; anything else cancels it.";

  Object result{{"resultType", Value::string("input_required")},
                {"inputRequests", Object{{kConfirmKey, confirmation_request(message)}}},
                {"requestState", Value::string(*state)}};
  // The question travels through the call info, and the failure returned below merely stops the
  // run. context.call must not be null here, which run() ensures before it calls. Asking writes no
  // audit line and does not count against the action limit.
  context.call->input_required = Value(std::move(result));
  return Failure("a person's confirmation is asked for");
}

ToolOutcome Policy::run(const ToolContext& context, const ToolDef& tool, const ToolArgs& args,
                        const std::optional<std::string>& gate) {
  CallInfo* call = context.call;
  // Every call takes a number, refused ones too: with prefix "ab12", a counter going from 4 to 5
  // gives "ab12-5". The token given with the call takes precedence over the configured one.
  Line base{call_prefix_ + "-" + std::to_string(++calls_),
            tool,
            checked_arguments(tool, args),
            tool.argument("reason") != nullptr ? Value::string(args.reason) : Value(),
            MonotonicClock::now(),
            call != nullptr && !call->token.empty() ? call->token : context.config.admin.token};
  const std::string name(tool.name);

  // The gate is a refusal the caller has already decided on. It is handed in rather than returned
  // by the caller so that it gets an audit line like the others.
  if (gate) return refuse(base, call, "refused", *gate);
  if (!selection_.offers(tool)) return refuse(base, call, "refused", selection_.refusal(tool));
  if (tool.mutating && limiter_) {
    // This only asks; the action is counted further down, once it is about to run. Standing ahead
    // of the confirmation, it also keeps a person from being asked about a call the limit would
    // refuse.
    if (auto refusal = limiter_->refusal(MonotonicClock::now())) {
      return refuse(base, call, "refused", *refusal);
    }
  }
  if (needs_confirmation(confirm_, tool)) {
    // Past this test `call` is known to be non-null, and the rest of the block dereferences it
    // unchecked.
    const bool can_ask = call != nullptr && call->era == kStatelessEra && call->can_elicit;
    if (!can_ask) {
      return refuse(base, call, "refused",
                    name + " needs a person's confirmation (" + kConfirmVariable + "=" +
                        confirm_mode_text(confirm_) +
                        ") and this client cannot give it: it must use the 2026-07-28 revision "
                        "and declare form elicitation; nothing was sent to the shard");
    }
    // The tool name, a line break and the arguments as JSON. A retry must repeat them exactly: a
    // state issued for {"id":7} does not fit a call with {"id":8}, and a changed reason breaks the
    // match as well.
    const std::string binding = name + "\n" + json::to_string(base.arguments);
    if (call->request_state == nullptr) return ask(context, tool, args, binding);
    const Value& presented = *call->request_state;
    // A state that is not a string is treated as unknown without consulting the pending
    // confirmations.
    const auto check = presented.is_string()
                           ? pending_.redeem(presented.as_string(), binding, MonotonicClock::now())
                           : PendingConfirmations::Check::kUnknown;
    switch (check) {
      case PendingConfirmations::Check::kValid:
        // A valid state shows only that this call was asked about. Whether the person agreed is
        // read from the input responses after the switch.
        break;
      case PendingConfirmations::Check::kExpired:
        return refuse(base, call, "refused",
                      "the confirmation of " + name +
                          " has expired (it lasts 5 minutes); nothing was sent to the shard; "
                          "call the tool again to be asked anew");
      case PendingConfirmations::Check::kOtherCall:
        return refuse(base, call, "refused",
                      "the confirmation was given for another call (another tool or other "
                      "arguments), not this " +
                          name + "; nothing was sent to the shard");
      case PendingConfirmations::Check::kUnknown:
        return refuse(base, call, "refused",
                      "the confirmation state of this " + name +
                          " call is not one kvar-mcp issued, or it was used already; nothing was "
                          "sent to the shard; call the tool again to be asked anew");
    }
    if (!confirmed(call->input_responses)) {
      return refuse(base, call, "not confirmed",
                    name + " was not confirmed; nothing was sent to the shard");
    }
  }
  // A tool that changes nothing runs directly with the caller's context. It leaves no intent or
  // outcome line, although a refusal of it above is logged.
  if (!tool.mutating) return tool.handler(context, args);

  if (audit_) {
    // The intent must be in the log before the handler runs. If it cannot be written, the call
    // ends here, uncounted, so no change is made that the log does not announce.
    Status written = audit_->append(guarded(
        line_value("intent", base.call_id, tool, base.arguments, base.reason, call), base.token));
    if (!written.ok()) {
      return Failure("kvar-mcp did not carry out " + name + " because its audit log could not " +
                     "be written (" + written.failure().message() +
                     "); nothing was sent to the shard");
    }
  }
  // Counted before the handler runs, so an action that then fails uses up its share too. Refused,
  // unconfirmed and unlogged calls never get this far.
  if (limiter_) limiter_->carried_out(MonotonicClock::now());
  RecordingAdminApi recorder(context.admin);
  // The handler gets the recorder in place of the admin API, with the rest of the context
  // unchanged; this is how the POST status reaches the outcome line.
  ToolOutcome outcome =
      tool.handler(ToolContext{context.config, recorder, context.modern_arguments, call}, args);
  if (audit_) {
    // It carries the same call id as the intent line, so the two can be paired. An intent without
    // an outcome means the end of that call was not recorded. A failed append here does not alter
    // what the caller gets, as the handler has already run.
    Value line = line_value("outcome", base.call_id, tool, base.arguments, base.reason, call);
    line.as_object().set("outcome", Value::string(outcome.ok() ? "done" : "failed"));
    line.as_object().set("message",
                         Value::string(outcome.ok() ? "carried out" : outcome.failure().message()));
    line.as_object().set("status", recorder.action_status());
    line.as_object().set("duration_ms", Value::integer(elapsed_ms(base.start)));
    (void)audit_->append(guarded(std::move(line), base.token));
  }
  return outcome;
}

}  // namespace kvar::mcp
