#pragma once

#include "base/Image.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPainter;
class QString;

namespace lumenveil {

// The strength display's look, for every platform that shows it: a dark translucent rounded
// panel of HudPanel's size with one centred line of text.

// Paints it at the painter's origin, in the panel's own pixels (the painter scales).
void paintHud(QPainter& painter, const QString& text);

// The same as premultiplied pixels, `scale` buffer pixels to one of the panel's (a fractional
// scale rounds the picture's size).
Image hudPicture(const std::string& text, double scale);

// Where each character of a line starts when every digit takes the width of the widest one, so
// that "Dimming 11%" and "Dimming 88%" are equally wide and the text does not jitter while the
// strength changes. The last entry is the whole line's width.
std::vector<double> equalDigitOffsets(std::u16string_view text,
                                      const std::function<double(char16_t)>& advance);

} // namespace lumenveil
