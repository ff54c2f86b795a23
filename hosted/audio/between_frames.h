// What the card converts between two frames of a sound, as a converter samples its line at its
// own moment: the curve through the frames around, taken to a step only at the end.
#pragma once

#include <cstdint>

namespace audio {

// A place between frames is taken to a 2^20th of a frame, so that two places that are one but
// for a rounding of their sum convert alike, and a trigger can find the very place where the
// converted value reaches its level; a 2^20th moves a full-scale 1 kHz sine at 44.1 kHz by
// less than a 50,000th of a step.
constexpr int placeBits = 20;
constexpr uint64_t placeOne = uint64_t(1) << placeBits;

// The value `place` (in 2^20ths, 0 to placeOne) of the way from frame f[2] to f[3], of six
// frames in a row, all in steps. On a full-scale 1 kHz sine at 44.1 kHz the line between the
// two is off by up to 0.3 steps, depending on where between the frames a moment falls, which
// flips roundings from sweep to sweep; a cubic through four frames by up to 0.001 steps, still
// some; the quintic through six used here, the Lagrange polynomial through the frames at -2
// to 3, by 5e-6, below a float frame's own rounding. It passes through each frame exactly: at
// place 0 it is f[2]. Six frames and a few dozen multiplies a conversion cost nothing that
// shows in the CPU per sweep.
inline double betweenFrames(const float (&f)[6], uint64_t place) {
    double t = double(place) / double(placeOne);
    double a = t + 2, b = t + 1, c = t - 1, d = t - 2, e = t - 3;
    return -b * t * c * d * e / 120 * f[0] + a * t * c * d * e / 24 * f[1] -
           a * b * c * d * e / 12 * f[2] + a * b * t * d * e / 12 * f[3] -
           a * b * t * c * e / 24 * f[4] + a * b * t * c * d / 120 * f[5];
}

} // namespace audio
