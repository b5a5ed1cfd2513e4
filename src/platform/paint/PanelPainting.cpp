#include "platform/paint/PanelPainting.h"

#include <algorithm>
#include <cmath>
#include <pixman.h>
#include <vector>

namespace lumenveil::panelpaint {
namespace {

// NaN needs its own case: std::clamp would hand it back unchanged, and rounding it to an integer
// has no defined result.
double clamp01(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

// Pixman expects 16-bit channels already multiplied by alpha. Full red at alpha 0.5 gives 32767.5,
// rounded to 0x8000, for both red and alpha.
pixman_color_t pixmanColor(const Color& c) {
    const double a = clamp01(c.alpha);
    auto channel = [a](double v) {
        return static_cast<std::uint16_t>(std::lround(clamp01(v) * a * 0xffff));
    };
    return pixman_color_t{channel(c.red), channel(c.green), channel(c.blue),
                          static_cast<std::uint16_t>(std::lround(a * 0xffff))};
}

// The rectangle stores 16-bit sizes, so width and height must lie between 0 and 65535.
void fill(pixman_image_t* target, const Color& color, pixman_op_t op, int width, int height) {
    const pixman_color_t c = pixmanColor(color);
    const pixman_rectangle16_t all{0, 0, static_cast<std::uint16_t>(width),
                                   static_cast<std::uint16_t>(height)};
    pixman_image_fill_rectangles(op, target, &c, 1, &all);
}

// liftPicture writes straight into its buffer from the boxes of these regions, so a box reaching
// past the picture would write outside the memory.
Region clipped(Region region, int width, int height) {
    return region &
           Region::fromRect(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
}

} // namespace

// Channels are multiplied before rounding, so none can exceed alpha. Full red at alpha 0.5 gives
// 127.5, rounded to 128, and the pixel 0x80800000.
std::uint32_t premultipliedPixel(const Color& color) {
    const double a = clamp01(color.alpha);
    auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(v * 255)); };
    return byte(a) << 24 | byte(clamp01(color.red) * a) << 16 |
           byte(clamp01(color.green) * a) << 8 | byte(clamp01(color.blue) * a);
}

// The channels are mixed premultiplied and then divided by the joint alpha to make them straight
// again. White at 0.5 over black at 0.5 gives alpha 0.75 and channels of 0.5 / 0.75, about 0.67.
Color over(const Color& top, const Color& bottom) {
    const double ta = clamp01(top.alpha);
    const double ba = clamp01(bottom.alpha);
    const double a = ta + ba * (1 - ta);
    // Two fully clear colours would otherwise divide by zero in mix.
    if (a <= 0) {
        return Color{0, 0, 0, 0};
    }
    auto mix = [&](double t, double b) {
        return (clamp01(t) * ta + clamp01(b) * ba * (1 - ta)) / a;
    };
    return Color{mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue),
                 a};
}

// The order of the checks is the precedence: a border hides the blur material, and either one
// makes the background and tint irrelevant.
std::optional<Color> flatColor(const PanelContent& content) {
    if (content.image || content.lift) {
        return std::nullopt;
    }
    if (content.border) {
        return content.border->color;
    }
    if (content.blurMaterial) {
        return kBlurMaterial;
    }
    // A missing background counts as clear, so a tint alone keeps its own colour, and a panel with
    // neither yields a clear colour rather than nothing.
    Color color = content.background.value_or(Color{0, 0, 0, 0});
    if (content.tint) {
        color = over(*content.tint, color);
    }
    return color;
}

std::optional<Image> imagePicture(const PanelContent& content, int width, int height) {
    if (!content.image || content.image->width <= 0 || content.image->height <= 0 || width <= 0 ||
        height <= 0) {
        return std::nullopt;
    }
    Image result{width, height,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(width) *
                                            static_cast<std::size_t>(height))};
    // Pixman borrows the vector's memory, so the pixels must not be resized before the target is
    // released. The stride is in bytes, four per pixel.
    pixman_image_t* target =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, result.pixels.data(), width * 4);
    fill(target, content.background.value_or(Color{0, 0, 0, 0}), PIXMAN_OP_SRC, width, height);

    const Image& picture = *content.image;
    pixman_image_t* source = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, picture.width, picture.height,
        const_cast<std::uint32_t*>(picture.pixels.data()), picture.width * 4);
    double sx = static_cast<double>(width) / picture.width;
    double sy = static_cast<double>(height) / picture.height;
    double offsetX = 0;
    double offsetY = 0;
    // Aspect fill takes the larger scale and centres the overflow. A 200 × 100 picture in a 100 ×
    // 100 panel has scales 0.5 and 1, so it uses 1 and offsetX is -50, cropping 50 pixels on each
    // side. Otherwise each axis stretches on its own.
    if (content.imageScaling == ImageScaling::aspectFill) {
        sx = sy = std::max(sx, sy);
        offsetX = (width - picture.width * sx) / 2;
        offsetY = (height - picture.height * sy) / 2;
    }
    // The transform maps target pixels back to picture pixels.
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(1 / sx),
                                pixman_double_to_fixed(1 / sy));
    // The shift applies after the inverse scale, hence in picture pixels, which is why the offset
    // is divided by the scale. In the example above, target x 0 reads picture x 50.
    pixman_transform_translate(&transform, nullptr, pixman_double_to_fixed(-offsetX / sx),
                               pixman_double_to_fixed(-offsetY / sy));
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Bilinear samples at the rim reach beyond the picture; padding repeats its edge pixels there,
    // where transparent ones would leave a faded border.
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, 0, 0, width,
                             height);
    pixman_image_unref(source);
    if (content.tint) {
        fill(target, *content.tint, PIXMAN_OP_OVER, width, height);
    }
    pixman_image_unref(target);
    return result;
}

// The flip measures from the rectangle's top edge. In a panel 100 points high at scale 2, y 10 and
// height 20 become y (100 - 10 - 20) * 2 = 140 and height 40.
Rect toPixels(const Rect& points, double scale, double panelHeight) {
    const Rect r = points.standardized();
    return Rect{r.x * scale, (panelHeight - r.y - r.height) * scale, r.width * scale,
                r.height * scale};
}

// The ring is the outer rounded rectangle minus the inner one, each half a line width from the
// path. Changing the radii by the same half keeps the stroke evenly wide round the corners: radius
// 12 and half 2 give 14 outside and 10 inside.
Region borderRing(const BorderStroke& stroke, double scale, double panelHeight) {
    const Rect path = toPixels(stroke.path, scale, panelHeight);
    const double half = stroke.lineWidth * scale / 2;
    const double radius = stroke.cornerRadius * scale;
    return Region::roundedRect(path.outset(half), radius + half) -
           Region::roundedRect(path.outset(-half), std::max(radius - half, 0.0));
}

LiftPainting::LiftPainting(const LiftShadow& lift, double scale, int width, int height)
    : width_(std::max(width, 0))
    , height_(std::max(height, 0))
    , shadow_(lift.shadowColor)
    , outlinePixel_(premultipliedPixel(lift.outlineColor)) {
    const double panelHeight = height / scale;
    inner_ = toPixels(lift.inner, scale, panelHeight);
    radius_ = lift.cornerRadius * scale;
    // The shape, moved by the offset (points, y up), blurred with the radius as its spread.
    // A Gaussian blur of a rectangle is the product of two blurred edges, one per axis, so the
    // shadow costs a multiplication a pixel; its rounded corners are too small against the
    // blur to show.
    Rect shadow = inner_;
    shadow.x += lift.shadowOffset.x * scale;
    shadow.y -= lift.shadowOffset.y * scale;
    const double sigma = std::max(lift.shadowRadius * scale / 2, 0.5);
    auto blurredSpan = [sigma](int length, double from, double to) {
        std::vector<double> values(static_cast<std::size_t>(length));
        const double k = 1 / (sigma * std::sqrt(2.0));
        for (int i = 0; i < length; ++i) {
            const double centre = i + 0.5;
            values[static_cast<std::size_t>(i)] =
                0.5 * (std::erf((centre - from) * k) - std::erf((centre - to) * k));
        }
        return values;
    };
    across_ = blurredSpan(width_, shadow.x, shadow.x + shadow.width);
    down_ = blurredSpan(height_, shadow.y, shadow.y + shadow.height);
    // The window's own shape stays clear: the shadow shows around it only.
    clear_ = clipped(Region::roundedRect(inner_, radius_), width_, height_);
    // The outline: a stroke centred on its rectangle, placed relative to the window shape.
    Rect outline = lift.outline;
    outline.x += lift.inner.x;
    outline.y += lift.inner.y;
    const BorderStroke stroke{outline, lift.outlineCornerRadius, lift.outlineColor,
                              lift.outlineWidth};
    outline_ = clipped(borderRing(stroke, scale, panelHeight), width_, height_);
}

void LiftPainting::paint(const PixelBox& area, std::uint32_t* pixels, int stride) const {
    const PixelBox a{std::max(area.x1, 0), std::max(area.y1, 0), std::min(area.x2, width_),
                     std::min(area.y2, height_)};
    if (a.x1 >= a.x2 || a.y1 >= a.y2) {
        return;
    }
    auto at = [&](int x, int y) {
        return pixels + static_cast<std::ptrdiff_t>(y - area.y1) * stride + (x - area.x1);
    };
    const double shadowAlpha = clamp01(shadow_.alpha);
    const double red = clamp01(shadow_.red);
    const double green = clamp01(shadow_.green);
    const double blue = clamp01(shadow_.blue);
    for (int y = a.y1; y < a.y2; ++y) {
        const double row = down_[static_cast<std::size_t>(y)] * shadowAlpha;
        if (row <= 0.5 / 255) {
            continue;
        }
        std::uint32_t* line = at(0, y);
        auto paintSpan = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                const double v = std::min(row * across_[static_cast<std::size_t>(x)], 1.0);
                auto byte = [](double c) { return static_cast<std::uint32_t>(c * 255 + 0.5); };
                line[x] =
                    byte(v) << 24 | byte(red * v) << 16 | byte(green * v) << 8 | byte(blue * v);
            }
        };
        // Where the window's straight sides run, its inside stays clear: skip it.
        const bool straight =
            y >= inner_.y + radius_ && y + 1 <= inner_.y + inner_.height - radius_;
        if (straight) {
            const int skipFrom = static_cast<int>(std::ceil(inner_.x));
            const int skipTo = static_cast<int>(std::floor(inner_.x + inner_.width));
            paintSpan(a.x1, std::min(a.x2, skipFrom));
            paintSpan(std::max(a.x1, skipTo), a.x2);
        } else {
            paintSpan(a.x1, a.x2);
        }
    }
    const Region here =
        Region::fromRect(Rect{static_cast<double>(a.x1), static_cast<double>(a.y1),
                              static_cast<double>(a.x2 - a.x1), static_cast<double>(a.y2 - a.y1)});
    for (const PixelBox& box : (clear_ & here).boxes()) {
        for (int y = box.y1; y < box.y2; ++y) {
            std::fill_n(at(box.x1, y), box.x2 - box.x1, 0u);
        }
    }
    for (const PixelBox& box : (outline_ & here).boxes()) {
        for (int y = box.y1; y < box.y2; ++y) {
            std::fill_n(at(box.x1, y), box.x2 - box.x1, outlinePixel_);
        }
    }
}

Image liftPicture(const LiftShadow& lift, double scale, int width, int height) {
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0)) *
                              static_cast<std::size_t>(std::max(height, 0));
    Image result{width, height, std::vector<std::uint32_t>(count, 0)};
    if (count == 0) {
        return result;
    }
    LiftPainting(lift, scale, width, height)
        .paint(PixelBox{0, 0, width, height}, result.pixels.data(), width);
    return result;
}

// The hole is the window shape shrunk by the outline width. With width 1, corner radius 10 and
// scale 2, it is inset by 2 pixels and has radius 18.
Region liftShape(const LiftShadow& lift, double scale, int width, int height) {
    const double panelHeight = height / scale;
    const Rect inner = toPixels(lift.inner, scale, panelHeight);
    const double inset = lift.outlineWidth * scale;
    const Region all =
        Region::fromRect(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)});
    return all - Region::roundedRect(inner.outset(-inset),
                                     std::max(lift.cornerRadius * scale - inset, 0.0));
}

Region visibleRegion(const PanelContent& content, const std::optional<Region>& mask, double scale,
                     int frameWidth, int frameHeight) {
    std::optional<Region> shape = mask;
    // The lower bound keeps the division finite for a scale of 0 or less.
    const double panelHeight = frameHeight / std::max(scale, 0.01);
    std::optional<Region> own;
    if (content.border) {
        own = borderRing(*content.border, content.contentsScale, panelHeight);
    } else if (content.lift) {
        own = liftShape(*content.lift, content.contentsScale, frameWidth, frameHeight);
    }
    if (own) {
        shape = shape ? (*shape & *own) : *own;
    }
    const Region whole = Region::fromRect(
        Rect{0, 0, static_cast<double>(frameWidth), static_cast<double>(frameHeight)});
    // An absent mask means the whole frame, but a mask that is present and empty shows nothing.
    return shape ? (*shape & whole) : whole;
}

} // namespace lumenveil::panelpaint
