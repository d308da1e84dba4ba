#include "forms/Random.h"

#include "forms/Runtime.h"

#include <random>

namespace forms {

namespace {
std::mt19937_64& generator() {
    static std::mt19937_64 g(0x5eed);
    return g;
}
} // namespace

void Randomize() { generator().seed(Runtime::get().backend().clockSeed()); }

float Rnd() {
    // 24 random bits: every value is exact in single precision and below 1.
    return float(generator()() >> 40) * (1.0f / 16777216.0f);
}

} // namespace forms
