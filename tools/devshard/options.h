// The command line of kvar-devshard. parse_options never exits: it returns
// the options, or the text to print and the exit status (0 for --help, 2
// for a usage error).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listen_address.h"

namespace kvar::devshard {

struct Options {
  ListenAddress listen{"127.0.0.1", false, 39002};
  bool chunked = false;
  bool quiet = false;
  std::chrono::milliseconds start_delay{1500};
  std::chrono::milliseconds read_timeout{10000};
  std::optional<uint64_t> seed;  // random when absent
  uint64_t players = 6;
};

struct OptionsParse {
  std::optional<Options> options;
  std::string message;  // help text or the error, when options is empty
  int exit_status = 0;
};

OptionsParse parse_options(const std::vector<std::string>& args);

// The --help text.
std::string usage();

}  // namespace kvar::devshard
