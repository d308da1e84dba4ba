#include "forms/os/Os.h"

namespace forms::os {

std::string uniqueSuffix(uint64_t processId) {
    // A splitmix64 sequence, seeded once from the clock and the process.
    static uint64_t state = clockSeed() ^ (processId << 32);
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 8; ++i, z /= 36) out += digits[z % 36];
    return out;
}

} // namespace forms::os
