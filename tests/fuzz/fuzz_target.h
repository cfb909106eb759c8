// The entry point libFuzzer calls with each input: the fuzz target defines it, and the replay
// program runs it over a corpus as a plain test.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
