// The system generator on POSIX: getentropy, at most 256 bytes a call.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/random.h"

namespace kvar {

Result<std::string> system_random_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t done = 0; done < count;) {
    const size_t n = count - done < 256 ? count - done : 256;
    if (::getentropy(bytes.data() + done, n) != 0) {
      return Failure(std::system_category().message(errno));
    }
    done += n;
  }
  return bytes;
}

}  // namespace kvar
