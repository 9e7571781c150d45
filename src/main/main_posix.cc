// Process entry point: hands the arguments and environment to the start-up
// routine and returns its exit status.
#include "main/startup.h"

int main(int argc, char** argv) {
  return kvar::run_main(argc, argv);
}
