// The fuzz targets' seed corpus run once, input by input, without libFuzzer:
// for a build where clang's fuzzer runtime is not at hand (the aarch64 cross
// build under qemu), so that the corpus still reaches every kernel variant
// there. A target aborts on a wrong result, which fails the test; an input
// it cannot read fails it too.
//
//   <target>_replay FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  for (int k = 1; k < argc; ++k) {
    std::ifstream in(argv[k], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[k]);
      return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  // Standard output may be gone (a target's initialisation can redirect
  // it), so the count goes to the error stream.
  std::fprintf(stderr, "%d inputs replayed\n", argc - 1);
  return 0;
}
