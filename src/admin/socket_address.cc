// ipv4_literal_address, is_loopback_address and the copy of the resolver's
// list, for every platform: the socket address layouts and inet_pton are the
// same in the POSIX headers and in Winsock, so only the headers differ.
#include "admin/socket_address.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>

namespace kvar::admin {

static_assert(sizeof(sockaddr_storage) <= sizeof(SocketAddress::storage));

std::optional<SocketAddress> ipv4_literal_address(std::string_view host, uint16_t port) {
  const std::string text(host);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  if (inet_pton(AF_INET, text.c_str(), &in.sin_addr) != 1) return std::nullopt;
  SocketAddress address;
  std::memcpy(address.storage, &in, sizeof in);
  address.length = sizeof in;
  return address;
}

bool is_loopback_address(const SocketAddress& address) {
  sockaddr_storage storage;
  std::memcpy(&storage, address.storage, std::min(address.length, sizeof storage));
  if (storage.ss_family == AF_INET && address.length >= sizeof(sockaddr_in)) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (storage.ss_family == AF_INET6 && address.length >= sizeof(sockaddr_in6)) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

std::vector<SocketAddress> copy_addresses(const addrinfo* list) {
  std::vector<SocketAddress> addresses;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addr == nullptr || ai->ai_addrlen > sizeof(SocketAddress::storage)) continue;
    SocketAddress address;
    std::memcpy(address.storage, ai->ai_addr, ai->ai_addrlen);
    address.length = ai->ai_addrlen;
    addresses.push_back(address);
  }
  return addresses;
}

}  // namespace kvar::admin
