// The operator's policy piece by piece: the tool lists and their groups,
// the action limit's syntax and its sliding window on the monotonic clock,
// the one-time confirmation states, the reading of an elicitation answer,
// the checked arguments a record shows, and the UTC time text.
#include "mcp/policy.h"

#include <gtest/gtest.h>

#include "base/utc_clock.h"
#include "json/reader.h"
#include "json/writer.h"

namespace kvar::mcp {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Walks tool_table(), so the names come out in the table's order, not the text's. That is why "
// kvar_kick ,\tkvar_health" is expected as kvar_health, kvar_kick.
std::vector<std::string> offered(const ToolSelection& selection) {
  std::vector<std::string> names;
  for (const ToolDef& tool : tool_table()) {
    if (selection.offers(tool)) names.emplace_back(tool.name);
  }
  return names;
}

TEST(ToolSelection, ListsNamesAndGroups) {
  struct Case {
    std::optional<std::string> tools, disabled;
    std::vector<std::string> offered;
  };
  // The result is what the first list names minus what the second names, so disabling wins. The
  // group mutating includes the destructive tools: without them six are left. Taking read and
  // mutating away leaves nothing, and parse still succeeds; it is Policy::parse that refuses an
  // empty selection.
  const Case cases[] = {
      {"kvar_health", std::nullopt, {"kvar_health"}},
      {" kvar_kick ,\tkvar_health", std::nullopt, {"kvar_health", "kvar_kick"}},
      {"read,kvar_kick,kvar_ban",
       "kvar_tunnel_probe,kvar_audit_tail",
       {"kvar_health", "kvar_players", "kvar_vehicles", "kvar_join_policy", "kvar_net_guard",
        "kvar_kick", "kvar_ban", "kvar_server_status", "kvar_player_detail", "kvar_resources",
        "kvar_characters"}},
      {"mutating",
       "destructive",
       {"kvar_allow", "kvar_maintenance", "kvar_world_time", "kvar_world_weather",
        "kvar_server_start", "kvar_vehicle_spawn"}},
      {std::nullopt, "read,mutating", {}},
      // A name listed twice, or both by name and by group, is one tool.
      {"kvar_kick,kvar_kick,destructive",
       "kvar_server_stop,kvar_server_restart,kvar_resource,kvar_vehicle_remove,kvar_economy_"
       "transfer,kvar_grant,kvar_block",
       {"kvar_kick", "kvar_ban"}},
  };
  for (const Case& c : cases) {
    auto selection = ToolSelection::parse(c.tools, c.disabled);
    ASSERT_TRUE(selection.ok()) << selection.failure().message();
    EXPECT_EQ(offered(*selection), c.offered)
        << c.tools.value_or("-") << " / " << c.disabled.value_or("-");
  }
  EXPECT_TRUE(ToolSelection().offers_all());
  EXPECT_FALSE(ToolSelection::parse("read", std::nullopt)->offers_all());
}

TEST(ToolSelection, RefusesUnknownNamesAndEmptyItems) {
  struct Case {
    std::optional<std::string> tools, disabled;
    std::string message;
  };
  // The message quotes the variable's whole text, then the item at fault. Names and groups match
  // in exact case. Blanks are dropped only around an item, so 'kvar_resource s' is one unknown
  // name, and a text of one blank is an empty item.
  const Case cases[] = {
      {"kvar_nope", std::nullopt,
       "invalid value 'kvar_nope' for KVAR_TOOLS: unknown tool or group 'kvar_nope' (the groups "
       "are read, mutating and destructive)"},
      {"KVAR_KICK", std::nullopt,
       "invalid value 'KVAR_KICK' for KVAR_TOOLS: unknown tool or group 'KVAR_KICK' (the groups "
       "are read, mutating and destructive)"},
      {"Read", std::nullopt,
       "invalid value 'Read' for KVAR_TOOLS: unknown tool or group 'Read' (the groups are read, "
       "mutating and destructive)"},
      {"kvar_kick,", std::nullopt,
       "invalid value 'kvar_kick,' for KVAR_TOOLS: an empty item (the list is comma-separated "
       "tool names)"},
      {std::nullopt, "kvar_kick,, kvar_ban",
       "invalid value 'kvar_kick,, kvar_ban' for KVAR_DISABLED_TOOLS: an empty item (the list is "
       "comma-separated tool names)"},
      {std::nullopt, " ",
       "invalid value ' ' for KVAR_DISABLED_TOOLS: an empty item (the list is comma-separated "
       "tool names)"},
      {"read", "kvar_resource s",
       "invalid value 'kvar_resource s' for KVAR_DISABLED_TOOLS: unknown tool or group "
       "'kvar_resource s' (the groups are read, mutating and destructive)"},
  };
  for (const Case& c : cases) {
    auto selection = ToolSelection::parse(c.tools, c.disabled);
    ASSERT_FALSE(selection.ok());
    EXPECT_EQ(selection.failure().message(), c.message);
  }
}

TEST(ToolSelection, EmptySelectionsAreRefusedAtStartUp) {
  struct Case {
    PolicyText text;
    bool read_only;
    std::string message;  // empty: accepted
  };
  // The settings are judged together: mutating alone is a valid list, but read-only mode removes
  // all of it. The message names the settings that took part, so --read-only is missing where it
  // is off. Adding kvar_health to the first case leaves one tool, which is enough.
  const Case cases[] = {
      {{.tools = "mutating"},
       true,
       "invalid tool selection: KVAR_TOOLS='mutating' with --read-only leaves no tool to offer"},
      {{.tools = "kvar_kick", .disabled_tools = "destructive"},
       false,
       "invalid tool selection: KVAR_TOOLS='kvar_kick' and KVAR_DISABLED_TOOLS='destructive' "
       "leaves no tool to offer"},
      {{.disabled_tools = "read,mutating"},
       false,
       "invalid tool selection: KVAR_DISABLED_TOOLS='read,mutating' leaves no tool to offer"},
      {{.tools = "mutating,kvar_health"}, true, ""},
      {{.disabled_tools = "read"}, false, ""},
  };
  for (const Case& c : cases) {
    auto policy = Policy::parse(c.text, c.read_only);
    if (c.message.empty()) {
      EXPECT_TRUE(policy.ok()) << policy.failure().message();
    } else {
      ASSERT_FALSE(policy.ok());
      EXPECT_EQ(policy.failure().message(), c.message);
    }
  }
}

TEST(ActionLimit, ReadsCountAndPeriod) {
  struct Case {
    std::string text;
    uint64_t count;
    int64_t seconds;
  };
  // A bare unit means one of it: 20/min is 20 in 60 s. Leading zeros are allowed, so 0090s is 90
  // s. The largest count is 1000000 and the longest period a day, written as 24h or 1440min (1440
  // * 60 = 86400 s).
  const Case cases[] = {
      {"20/min", 20, 60},
      {"5/10s", 5, 10},
      {"100/h", 100, 3600},
      {"1/s", 1, 1},
      {"1000000/24h", 1000000, 86400},
      {"3/1440min", 3, 86400},
      {"7/0090s", 7, 90},
      {"01/2h", 1, 7200},
  };
  for (const Case& c : cases) {
    auto limit = ActionLimit::parse(c.text);
    ASSERT_TRUE(limit.ok()) << c.text << ": " << limit.failure().message();
    EXPECT_EQ(limit->count, c.count) << c.text;
    EXPECT_EQ(limit->period.count(), c.seconds) << c.text;
  }
  // Some lie just past a bound: a count of 0 or 1000001, a period of 0s, 25h or 86401s. Others
  // break the syntax, such as a sign, a blank, a fraction, an upper-case unit or m for min.
  const std::string wrong[] = {"20",     "0/min",  "1000001/h", "-1/min",   "+5/min", "5/",
                               "5/m",    "5/0s",   "5/25h",     "5/86401s", "5/1.5h", "5 /min",
                               "5/ min", "5/min ", "5/MIN",     "a/min",    "5/10",   "/min"};
  for (const std::string& text : wrong) {
    auto limit = ActionLimit::parse(text);
    ASSERT_FALSE(limit.ok()) << text;
    // rfind with position 0 can match only at the start, so this is a starts-with test. The reason
    // after the prefix is left unchecked.
    EXPECT_EQ(
        limit.failure().message().rfind("invalid value '" + text + "' for KVAR_ACTION_LIMIT: ", 0),
        0u)
        << limit.failure().message();
  }
}

TEST(ActionLimit, SlidesOverThePeriodBeforeEachCall) {
  // The time is an argument, so the test moves it by hand and never sleeps. refusal() only asks,
  // and an empty result means go ahead; carried_out() is what fills the window.
  ActionLimiter limiter(*ActionLimit::parse("2/10s"));
  const MonotonicClock::time_point t0{seconds(1000)};
  EXPECT_FALSE(limiter.refusal(t0));
  limiter.carried_out(t0);
  EXPECT_FALSE(limiter.refusal(t0 + seconds(4)));
  limiter.carried_out(t0 + seconds(4));
  // Two carried out within the last 10 s: the third waits for the first to
  // leave the window, exactly 10 s after it.
  auto refusal = limiter.refusal(t0 + seconds(9));
  // Calls stand at 0 s and 4 s, and the time is 9 s: the first leaves at 10 s, hence the wait of
  // 1.0 s.
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal,
            "the action limit KVAR_ACTION_LIMIT=2/10s is reached: 2 mutating calls were carried "
            "out in the last 10 s; the next one is allowed in 1.0 s; nothing was sent to the "
            "shard");
  EXPECT_TRUE(limiter.refusal(t0 + seconds(10) - milliseconds(1)));
  // With 250 ms left the text says 0.3 s, not 0.2 s, so a client that waits that long is not
  // early.
  EXPECT_NE(limiter.refusal(t0 + seconds(10) - milliseconds(250))->find("allowed in 0.3 s"),
            std::string::npos);
  // Refusals count for nothing: the window is the same as before them.
  EXPECT_FALSE(limiter.refusal(t0 + seconds(10)));
  // The window now holds the calls at 4 s and 10 s, so the next place comes free at 14 s.
  limiter.carried_out(t0 + seconds(10));
  EXPECT_TRUE(limiter.refusal(t0 + seconds(13)));
  EXPECT_FALSE(limiter.refusal(t0 + seconds(14)));
  // One carried out, in the singular.
  ActionLimiter one(*ActionLimit::parse("1/min"));
  one.carried_out(t0);
  EXPECT_NE(one.refusal(t0 + seconds(1))
                ->find("is reached: 1 mutating call was carried out in "
                       "the last 1 min"),
            std::string::npos)
      << *one.refusal(t0 + seconds(1));
  // Long after, the whole budget is free again.
  limiter.carried_out(t0 + seconds(100));
  // Only the call at 100 s still counts, which leaves one place. A second call at the same instant
  // takes it: equal times are counted apart, not merged.
  EXPECT_FALSE(limiter.refusal(t0 + seconds(100)));
  limiter.carried_out(t0 + seconds(100));
  EXPECT_TRUE(limiter.refusal(t0 + seconds(100)));
}

TEST(Confirmation, ModesAndClasses) {
  EXPECT_EQ(*parse_confirm_mode("off"), ConfirmMode::kOff);
  EXPECT_EQ(*parse_confirm_mode("destructive"), ConfirmMode::kDestructive);
  EXPECT_EQ(*parse_confirm_mode("mutating"), ConfirmMode::kMutating);
  for (const char* wrong : {"on", "Off", "true", "destructive ", "all"}) {
    auto mode = parse_confirm_mode(wrong);
    ASSERT_FALSE(mode.ok()) << wrong;
    EXPECT_EQ(mode.failure().message(), "invalid value '" + std::string(wrong) +
                                            "' for KVAR_CONFIRM: expected off, destructive or "
                                            "mutating");
  }
  const ToolDef& ban = *find_tool("kvar_ban");
  const ToolDef& allow = *find_tool("kvar_allow");
  const ToolDef& health = *find_tool("kvar_health");
  EXPECT_TRUE(needs_confirmation(ConfirmMode::kDestructive, ban));
  EXPECT_FALSE(needs_confirmation(ConfirmMode::kDestructive, allow));
  EXPECT_TRUE(needs_confirmation(ConfirmMode::kMutating, allow));
  EXPECT_FALSE(needs_confirmation(ConfirmMode::kMutating, health));
  EXPECT_FALSE(needs_confirmation(ConfirmMode::kOff, ban));
}

TEST(Confirmation, StatesAreSingleUseBoundAndShortLived) {
  using Check = PendingConfirmations::Check;
  PendingConfirmations pending;
  const MonotonicClock::time_point t0{seconds(50)};
  // The state is bound to a text of the tool's name, a newline and the arguments as JSON. Issuing
  // twice for the same text gives two separate states.
  auto a = pending.issue("kvar_ban\n{\"id\":5}", t0);
  auto b = pending.issue("kvar_ban\n{\"id\":5}", t0);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), std::string("kvar-confirm-").size() + 32);

  EXPECT_EQ(pending.redeem(*a, "kvar_ban\n{\"id\":5}", t0 + seconds(10)), Check::kValid);
  EXPECT_EQ(pending.redeem(*a, "kvar_ban\n{\"id\":5}", t0 + seconds(11)), Check::kUnknown);
  // Presented with other arguments it is refused, and used up too.
  EXPECT_EQ(pending.redeem(*b, "kvar_ban\n{\"id\":6}", t0), Check::kOtherCall);
  EXPECT_EQ(pending.redeem(*b, "kvar_ban\n{\"id\":5}", t0), Check::kUnknown);

  auto c = pending.issue("kvar_kick\n{\"id\":1}", t0);
  // The lifetime excludes its end: at exactly t0 + kConfirmationLifetime the state has expired,
  // and 1 ms earlier it is still good.
  EXPECT_EQ(pending.redeem(*c, "kvar_kick\n{\"id\":1}", t0 + kConfirmationLifetime),
            Check::kExpired);
  auto d = pending.issue("kvar_kick\n{\"id\":1}", t0);
  EXPECT_EQ(
      pending.redeem(*d, "kvar_kick\n{\"id\":1}", t0 + kConfirmationLifetime - milliseconds(1)),
      Check::kValid);

  // Made-up and altered states.
  auto e = pending.issue("kvar_kick\n{\"id\":1}", t0);
  std::string altered = *e;
  altered.back() = altered.back() == '0' ? '1' : '0';
  // Shapes near the real one: the prefix alone, one character changed, one short, one too many,
  // the right length with other digits, the prefix in upper case. substr(13) skips the 13
  // characters of kvar-confirm-.
  for (const std::string& forged :
       {std::string(), std::string("kvar-confirm-"), altered, e->substr(0, e->size() - 1), *e + "0",
        std::string("kvar-confirm-") + std::string(32, '0'), "KVAR-CONFIRM-" + e->substr(13)}) {
    EXPECT_EQ(pending.redeem(forged, "kvar_kick\n{\"id\":1}", t0), Check::kUnknown) << forged;
  }
  // A failed guess must not use up a state that is still pending, so e can be redeemed after all
  // of them.
  EXPECT_EQ(pending.redeem(*e, "kvar_kick\n{\"id\":1}", t0), Check::kValid);
  // All five states are gone, whether they were redeemed, presented for another call or expired.
  EXPECT_EQ(pending.size(), 0u);
}

TEST(Confirmation, OnlyAnAcceptedTrueConfirms) {
  struct Case {
    std::string responses;
    bool confirmed;
  };
  // Three conditions have to hold: the answer stands under the key confirm, its action is accept,
  // and its content holds confirm as the JSON value true, not the string. Missing members and a
  // top-level array count as no, not as errors.
  const Case cases[] = {
      {R"({"confirm":{"action":"accept","content":{"confirm":true}}})", true},
      {R"({"confirm":{"action":"accept","content":{"confirm":false}}})", false},
      {R"({"confirm":{"action":"accept","content":{"confirm":"true"}}})", false},
      {R"({"confirm":{"action":"accept","content":{}}})", false},
      {R"({"confirm":{"action":"accept"}})", false},
      {R"({"confirm":{"action":"decline","content":{"confirm":true}}})", false},
      {R"({"confirm":{"action":"cancel"}})", false},
      {R"({"other":{"action":"accept","content":{"confirm":true}}})", false},
      {R"({})", false},
      {R"([])", false},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.responses);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(confirmed(&*value), c.confirmed) << c.responses;
  }
  // A null pointer is allowed and counts as not confirmed.
  EXPECT_FALSE(confirmed(nullptr));
}

TEST(Policy, CheckedArgumentsAreTheValuesTheChecksProduced) {
  // Fields that were not set are left out, not written as null; with nothing set the text is an
  // empty object.
  ToolArgs args;
  args.id = 5;
  args.reason = "spam";
  EXPECT_EQ(json::to_string(checked_arguments(*find_tool("kvar_ban"), args)),
            "{\"id\":5,\"reason\":\"spam\"}");
  ToolArgs spawn;
  spawn.model = "car";
  spawn.y = 2.5;
  EXPECT_EQ(json::to_string(checked_arguments(*find_tool("kvar_vehicle_spawn"), spawn)),
            "{\"model\":\"car\",\"y\":2.5}");
  EXPECT_EQ(json::to_string(checked_arguments(*find_tool("kvar_server_stop"), ToolArgs())), "{}");
}

TEST(UtcClock, IsoTextWithMilliseconds) {
  using std::chrono::system_clock;
  EXPECT_EQ(utc_iso8601_ms(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // 2027 starts 1798761600 s after the epoch; the 8880 s left are 2 h 28 min, and 123 ms fill the
  // three digits.
  EXPECT_EQ(utc_iso8601_ms(system_clock::time_point{milliseconds(1798770480123)}),
            "2027-01-01T02:28:00.123Z");
  // A leap day in a century year, which 2000 has because 400 divides it. The 999 ms are not
  // rounded up.
  EXPECT_EQ(utc_iso8601_ms(system_clock::time_point{milliseconds(951782400999)}),
            "2000-02-29T00:00:00.999Z");
}

}  // namespace
}  // namespace kvar::mcp
