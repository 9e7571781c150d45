// The system generator on Windows: rand_s, which draws from the system's
// cryptographic generator, four bytes a call.
#define _CRT_RAND_S
#include <stdlib.h>

#include <cstring>

#include "base/random.h"

namespace kvar {

Result<std::string> system_random_bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t done = 0; done < count;) {
    unsigned int word = 0;
    if (rand_s(&word) != 0) return Failure("the system's random generator failed");
    const size_t n = count - done < sizeof word ? count - done : sizeof word;
    std::memcpy(bytes.data() + done, &word, n);
    done += n;
  }
  return bytes;
}

}  // namespace kvar
