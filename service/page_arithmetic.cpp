/*
 * Turns a profile's work count into the number of song-list pages at 20 songs a page, rounding any
 * part page up.
 */
#include "service/page_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vokari {

namespace {
double clampedTo32Bits(double number) {
    if (std::isnan(number)) return 0.0;
    return std::clamp(number, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
}
}  // namespace

float pageRatioOf(const Text& workCount) {
    // NaN becomes 0 and huge counts are held to 32-bit range; "45" gives 2.25, which pageCountOf
    // makes 3.
    return static_cast<float>(clampedTo32Bits(textToNumber(workCount)) / 20.0);
}

float pageCountOf(float pageRatio) {
    const float whole = static_cast<float>(floorToInteger(pageRatio));
    return whole == pageRatio ? whole : whole + 1.0f;
}

std::int32_t lastPageNumber(float pageCount) { return floorToInteger(pageCount); }

}  // namespace vokari
