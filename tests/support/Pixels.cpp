/*
 * Compares every pixel's rgb() with the colour's; a 4×3 image entirely in that colour gives 12.
 */
#include "support/Pixels.h"

namespace orv::test {

int pixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return count;
}

} // namespace orv::test
