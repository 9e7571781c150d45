/*
 * Turns HOST:PORT text into a numeric loopback address and back into text. Parsing splits off the
 * port and checks it first, then tries the host as localhost, as a dotted quad and as IPv6, and
 * refuses whatever is left. Nothing is looked up by name, so an accepted host is already numeric.
 */
#include "listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "base/ascii.h"
#include "base/parse_int.h"

namespace kvar::devshard {
namespace {

const char kRefusal[] =
    "the simulated shard listens on loopback only (127.x.y.z, ::1 or localhost)";

// A dotted-decimal IPv4 address of four octets 0-255 without leading zeros.
bool is_dotted_quad(std::string_view host, unsigned& first_octet) {
  int octets = 0;
  size_t pos = 0;
  while (true) {
    size_t end = host.find('.', pos);
    std::string_view part = host.substr(pos, end == std::string_view::npos ? host.npos : end - pos);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    const std::optional<uint64_t> value = parse_unsigned(part, 10, 255);
    if (!value) return false;
    if (octets == 0) first_octet = static_cast<unsigned>(*value);
    ++octets;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return octets == 4;
}

bool is_ipv6_loopback(std::string_view host) {
  std::string text(host);
  in6_addr addr{};
  // Comparing parsed bytes accepts other spellings of the same address, so 0:0:0:0:0:0:0:1 passes
  // like ::1.
  return ::inet_pton(AF_INET6, text.c_str(), &addr) == 1 &&
         std::memcmp(&addr, &in6addr_loopback, sizeof addr) == 0;
}

}  // namespace

Result<ListenAddress> parse_listen_address(std::string_view text) {
  // The last colon is the separator because an IPv6 host holds colons itself: ::1:39002 gives host
  // ::1 and port 39002.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    return Failure("--listen needs HOST:PORT, for example 127.0.0.1:39002");
  }
  std::string_view host = text.substr(0, colon);
  std::string_view port_text = text.substr(colon + 1);
  const std::optional<uint64_t> port = parse_unsigned(port_text, 10, 65535);
  if (!port) return Failure("invalid port in --listen " + std::string(text));
  ListenAddress address;
  address.port = static_cast<uint16_t>(*port);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!is_ipv6_loopback(host)) return Failure(kRefusal);
  }
  unsigned first_octet = 0;
  if (ascii::equals_ignoring_case(host, "localhost")) {
    address.host = "127.0.0.1";
  } else if (is_dotted_quad(host, first_octet)) {
    if (first_octet != 127) return Failure(kRefusal);
    address.host = std::string(host);
  } else if (is_ipv6_loopback(host)) {
    address.host = "::1";
    address.ipv6 = true;
  } else {
    return Failure(kRefusal);
  }
  return address;
}

std::string address_text(const ListenAddress& address) {
  std::string port = std::to_string(address.port);
  return address.ipv6 ? "[" + address.host + "]:" + port : address.host + ":" + port;
}

}  // namespace kvar::devshard
