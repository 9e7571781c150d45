// Reading the JSON object that a POST request carries, member by member.
// Each reader either stores the value or returns the 400 Refusal that names
// the member and what it must be. An empty body counts as {}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_message.h"
#include "json/value.h"

namespace kvar::devshard {

// Longest reason kept, in Unicode scalar values; the rest is dropped.
inline constexpr size_t kMaxReason = 200;
// Longest player name, in bytes of UTF-8 after trimming.
inline constexpr size_t kMaxPlayerName = 24;

std::optional<Refusal> parse_body(std::string_view body, json::Object& out);

// "reason": optional string (null counts as absent); cut to kMaxReason.
std::optional<Refusal> read_reason(const json::Object& body, std::string& reason);

// An integer member (not a fraction, not in floating form) within
// [min, max]. When `fallback` is set the member may be absent.
std::optional<Refusal> read_integer(const json::Object& body, std::string_view key, int64_t min,
                                    int64_t max, std::optional<int64_t> fallback, int64_t& out);

// A player id member: an unsigned integer of at least 1.
std::optional<Refusal> read_id(const json::Object& body, std::string_view key, uint64_t& out);

std::optional<Refusal> read_bool(const json::Object& body, std::string_view key, bool& out);

// "name": a string of 1 to kMaxPlayerName bytes after trimming white space,
// without control characters.
std::optional<Refusal> read_player_name(const json::Object& body, std::string& out);

// A coordinate member of `object`: any finite number, 0 when absent.
std::optional<Refusal> read_coordinate(const json::Object& object, std::string_view key,
                                       double& out);

// Parses a path segment of decimal digits (no sign, at least 1) as an id.
std::optional<uint64_t> parse_id_segment(std::string_view segment);

// A model key: 0x and 1-16 hex digits, exactly 16 hex digits, a decimal
// number, or 1-16 hex digits with a letter among them; not 0.
std::optional<uint64_t> parse_model_key(std::string_view text);

}  // namespace kvar::devshard
