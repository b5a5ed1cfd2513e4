#pragma once

#include "base/Image.h"
#include "base/Region.h"
#include "platform/PanelFactory.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumenveil::panelpaint {

// The dark translucent colour behind the blur: it reads as frosted even where no compositor
// blurs what lies underneath.
inline constexpr Color kBlurMaterial{0.11, 0.11, 0.12, 0.62};

// A straight-alpha colour as a premultiplied ARGB32 pixel.
std::uint32_t premultipliedPixel(const Color& color);

// Source-over of two straight-alpha colours.
Color over(const Color& top, const Color& bottom);

// The single colour a panel shows everywhere, when it shows no picture: its background with
// the tint over it, the blur material, or the border's stroke colour. Nothing for a panel
// that needs a picture (an image or the lift's shadow).
std::optional<Color> flatColor(const PanelContent& content);

// The picture of a panel that shows an image, at the panel's pixel size: the background,
// the image scaled as the content says, and the tint over both. Nothing without an image.
std::optional<Image> imagePicture(const PanelContent& content, int width, int height);

// The pixels (top-left origin) a border stroke covers in a panel of that height in points.
Region borderRing(const BorderStroke& stroke, double scale, double panelHeight);

// The lift's picture: the soft shadow around the window shape, which itself stays clear,
// and the faint outline on the window's edge.
Image liftPicture(const LiftShadow& lift, double scale, int width, int height);

// The same picture painted an area at a time, for a panel that never holds all of it.
class LiftPainting {
public:
    LiftPainting(const LiftShadow& lift, double scale, int width, int height);
    // Fills the area (panel pixels, origin top-left): `pixels` is its top left pixel in a
    // buffer of `stride` pixels a row.
    void paint(const PixelBox& area, std::uint32_t* pixels, int stride) const;

private:
    int width_;
    int height_;
    Rect inner_;
    double radius_;
    // The shadow's strength across and down, one value per column and row.
    std::vector<double> across_;
    std::vector<double> down_;
    Color shadow_;
    Region clear_;
    Region outline_;
    std::uint32_t outlinePixel_;
};
// The lift's visible pixels: the panel without the window's inside (the outline stays).
Region liftShape(const LiftShadow& lift, double scale, int width, int height);

// The pixels a panel shows within its frame (frame pixels, origin top-left): its mask (the
// whole frame without one), cut to the border's ring or the lift's shape when it draws one.
Region visibleRegion(const PanelContent& content, const std::optional<Region>& mask, double scale,
                     int frameWidth, int frameHeight);

// A rectangle in panel points (origin bottom-left) as pixels with the origin top-left.
Rect toPixels(const Rect& points, double scale, double panelHeight);

} // namespace lumenveil::panelpaint
