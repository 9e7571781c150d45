// The start-up routine: parses the command line, validates the admin
// endpoint and token, builds the configuration and serves stdio until the
// input ends. Returns the process exit status: 0 (end of input, help,
// version), 1 (rejected endpoint or token, I/O failure), 2 (command line).
#pragma once

namespace kvar {

int run_main(int argc, char** argv);

}  // namespace kvar
