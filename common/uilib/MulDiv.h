#pragma once
// Scaling of integer sizes, rounded as the styles' 96-DPI values expect.

namespace UILib {

// number * numerator / denominator with a 64-bit intermediate, rounded to the
// nearest integer (halves away from zero). -1 when denominator is 0 or the result
// does not fit an int.
int MulDiv(int number, int numerator, int denominator);

} // namespace UILib
