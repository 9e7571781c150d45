/*
 * Turns an admin URL and a token into a checked AdminEndpoint, and decides whether a host text
 * names loopback. parse_admin_endpoint peels off the scheme, trailing slashes and port, then hands
 * the host to is_loopback_host, which tries the name, then IPv4, then IPv6. The address readers
 * work on a Cursor and put it back when a form does not match, so the next form starts from the
 * same place.
 */
#include "admin/endpoint.h"

#include <array>
#include <optional>

#include "base/ascii.h"
#include "base/parse_int.h"

namespace kvar::admin {
namespace {

constexpr std::string_view kScheme = "http://";

// A cursor over an address text for the IP parsers below; every reader
// either consumes what it read or leaves the position unchanged.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool at_end() const { return pos_ == text_.size(); }
  size_t pos() const { return pos_; }
  void reset(size_t pos) { pos_ = pos; }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Up to `max_digits` digits of `radix` (10 or 16); with `zero_prefix`
  // false a leading zero followed by more digits fails.
  std::optional<uint32_t> number(uint32_t radix, size_t max_digits, bool zero_prefix,
                                 uint32_t max) {
    const size_t start = pos_;
    uint32_t value = 0;
    size_t count = 0;
    const bool leading_zero = pos_ < text_.size() && text_[pos_] == '0';
    while (count < max_digits && pos_ < text_.size()) {
      const int d = digit(text_[pos_], radix);
      if (d < 0) break;
      value = value * radix + static_cast<uint32_t>(d);
      ++pos_;
      ++count;
    }
    // Judged after the digits are read, so a refused number gives them all back: with radix 10 and
    // max 255, "256" fails and so does "01" without zero_prefix, while a lone "0" passes.
    if (count == 0 || (!zero_prefix && leading_zero && count > 1) || value > max) {
      pos_ = start;
      return std::nullopt;
    }
    return value;
  }

 private:
  static int digit(char c, uint32_t radix) { return ascii::digit_value(c, radix); }

  std::string_view text_;
  size_t pos_ = 0;
};

std::optional<std::array<uint8_t, 4>> read_ipv4(Cursor& c) {
  const size_t start = c.pos();
  std::array<uint8_t, 4> octets{};
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0 && !c.take('.')) {
      c.reset(start);
      return std::nullopt;
    }
    auto n = c.number(10, 3, false, 255);
    if (!n) {
      c.reset(start);
      return std::nullopt;
    }
    octets[i] = static_cast<uint8_t>(*n);
  }
  return octets;
}

// Reads up to `limit` colon-separated groups into `groups`; an embedded
// IPv4 address may stand for the last two. Returns the count and whether
// IPv4 ended it.
std::pair<size_t, bool> read_groups(Cursor& c, uint16_t* groups, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    if (i + 1 < limit) {
      const size_t before = c.pos();
      if (i == 0 || c.take(':')) {
        if (auto v4 = read_ipv4(c)) {
          groups[i] = static_cast<uint16_t>(((*v4)[0] << 8) | (*v4)[1]);
          groups[i + 1] = static_cast<uint16_t>(((*v4)[2] << 8) | (*v4)[3]);
          return {i + 2, true};
        }
      }
      c.reset(before);
    }
    const size_t before = c.pos();
    if (i > 0 && !c.take(':')) return {i, false};
    auto g = c.number(16, 4, true, 0xFFFF);
    if (!g) {
      // At a "::" the first colon is taken but no digit follows; going back before it leaves both
      // colons for parse_ipv6.
      c.reset(before);
      return {i, false};
    }
    groups[i] = static_cast<uint16_t>(*g);
  }
  return {limit, false};
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view text) {
  Cursor c(text);
  std::array<uint16_t, 8> head{};
  auto [head_size, head_v4] = read_groups(c, head.data(), 8);
  if (head_size == 8) {
    if (!c.at_end()) return std::nullopt;
    return head;
  }
  if (head_v4) return std::nullopt;
  if (!c.take(':') || !c.take(':')) return std::nullopt;
  std::array<uint16_t, 7> tail{};
  // The "::" stands for at least one group, so after a head of 2 groups the tail may hold 5.
  const size_t limit = 8 - (head_size + 1);
  auto [tail_size, tail_v4] = read_groups(c, tail.data(), limit);
  (void)tail_v4;
  if (!c.at_end()) return std::nullopt;
  std::array<uint16_t, 8> out{};
  for (size_t i = 0; i < head_size; ++i) out[i] = head[i];
  // The tail is set against the end and the gap stays zero: "::1" has no head and a tail of one
  // group, which lands in out[7].
  for (size_t i = 0; i < tail_size; ++i) out[8 - tail_size + i] = tail[i];
  return out;
}

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  if (ascii::equals_ignoring_case(host, "localhost")) return true;
  {
    Cursor c(host);
    auto v4 = read_ipv4(c);
    // A full IPv4 address is decided by its first octet alone; one with text after it falls
    // through to the IPv6 parser.
    if (v4 && c.at_end()) return (*v4)[0] == 127;
  }
  auto v6 = parse_ipv6(host);
  if (!v6) return false;
  constexpr std::array<uint16_t, 8> kLoopback{0, 0, 0, 0, 0, 0, 0, 1};
  return *v6 == kLoopback;
}

Result<AdminEndpoint> parse_admin_endpoint(std::string_view admin_url, std::string_view token) {
  if (admin_url.substr(0, kScheme.size()) != kScheme) {
    return Failure("admin URL must start with http:// (use an SSH tunnel for remote access)");
  }
  std::string_view rest = admin_url.substr(kScheme.size());
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.empty() || rest.find_first_of("/?#") != std::string_view::npos) {
    return Failure("admin URL must be an origin such as http://127.0.0.1:39002");
  }

  std::string_view host = rest;
  uint16_t port = 80;
  // The last colon splits off the port, so "::1:39002" gives host "::1" and port 39002. A colon at
  // position 0 stays in the host, which the loopback check then refuses.
  const size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && colon != 0) {
    host = rest.substr(0, colon);
    auto parsed = parse_decimal_unsigned(rest.substr(colon + 1), 65535);
    if (!parsed.ok()) {
      return Failure("invalid admin port in " + std::string(admin_url), parsed.failure());
    }
    port = static_cast<uint16_t>(*parsed);
  }

  if (has_line_break(host)) return Failure("invalid admin host");
  if (!is_loopback_host(host)) {
    return Failure(
        "admin URL must point at loopback (127.0.0.1 or localhost); use the SSH tunnel wrapper "
        "for a remote shard");
  }
  // build_request_text copies the token unescaped into a header line, which a CR or LF would end
  // early.
  if (has_line_break(token)) return Failure("admin token contains a line break");
  return AdminEndpoint{std::string(host), port, std::string(token)};
}

}  // namespace kvar::admin
