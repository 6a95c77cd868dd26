#pragma once
// Whether a picture drawn on white holds anything drawn: a pixel that is not white.
#include <QImage>

inline bool HasInk(const QImage& img)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                return true;
    return false;
}
