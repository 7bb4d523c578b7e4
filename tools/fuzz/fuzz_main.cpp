// One libFuzzer program per target: KARVO_FUZZ_TARGET names the entry point of fuzz_targets.h.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::KARVO_FUZZ_TARGET(data, size);
  return 0;
}
