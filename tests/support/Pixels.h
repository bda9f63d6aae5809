#pragma once

#include <QColor>
#include <QImage>

namespace orv::test {

// How many pixels of `image` have exactly `colour` (alpha ignored).
int pixelsOf(const QImage& image, const QColor& colour);

} // namespace orv::test
