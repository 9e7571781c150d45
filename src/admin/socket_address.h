// Address code that the POSIX and Windows socket files share: the same
// socket address layouts and the same resolver list on both, written once.
// Only the socket files include this header.
#pragma once

#include <vector>

#include "admin/socket.h"

struct addrinfo;

namespace kvar::admin {

// Copies of the addresses in the resolver's `list`, in its order; entries
// without an address, or with one larger than SocketAddress holds, are left
// out.
std::vector<SocketAddress> copy_addresses(const addrinfo* list);

}  // namespace kvar::admin
