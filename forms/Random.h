// Random numbers: reseeded from the clock, drawn from [0, 1).
#pragma once

namespace forms {

// Seeds the generator afresh from the system clock.
void Randomize();
// The next number of the sequence, 0 <= r < 1.
float Rnd();

} // namespace forms
