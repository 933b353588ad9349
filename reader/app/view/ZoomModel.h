// Integer zoom-and-pan geometry of a picture shown in a view: the mapping
// between view and picture coordinates, zoom steps around a point, the fits
// and the clamp that keeps the picture in place. Scales are in 1/256 units.
#pragma once

#include "foundation/geometry/Geometry.h"

#include <cstdint>

namespace reader {

class ZoomModel {
public:
    static constexpr int32_t ACTUAL_SIZE = 256;
    static constexpr int32_t MAX_SCALE = 7680; // 30 times
    static constexpr int32_t ZOOM_IN = 307;
    static constexpr int32_t ZOOM_OUT = 204;

    enum Tool : int32_t { PAN = 0, ZOOM_IN_TOOL = 1, ZOOM_OUT_TOOL = 2 };

    // Resets to offset 0 at actual size, then clamps when the view is known.
    void setPictureSize(int32_t width, int32_t height);
    void setViewSize(int32_t width, int32_t height);

    // False while either size is unknown or empty: nothing can be mapped.
    bool usable() const;

    foundation::Point viewToPicture(const foundation::Point& p) const;
    foundation::Point pictureToView(const foundation::Point& p) const;

    // Refused (false) when the step would pass 30 times.
    bool zoomAround(const foundation::Point& p, int32_t factor);
    void zoomAtCentre(int32_t factor);
    void fitPage();
    void fitWidth();
    void actualSize();
    void clamp();

    // A press: zoom tools zoom around the point; pan mode starts dragging.
    void pointerDown(const foundation::Point& p);
    // Moves the picture by twice the pointer's movement while dragging.
    void drag(const foundation::Point& p);
    void pointerUp() { dragging_ = false; }

    void setTool(Tool tool) { tool_ = tool; }
    Tool tool() const { return tool_; }

    bool canZoomIn() const;
    bool canZoomOut() const;
    bool fitsView() const;
    bool largerThanView() const;
    bool belowNaturalSize() const;

    int32_t scale() const { return scale_; }
    foundation::Point offset() const { return {offsetX_, offsetY_}; }
    foundation::Size scaledSize() const { return {scaledWidth_, scaledHeight_}; }
    foundation::Size pictureSize() const { return {pictureWidth_, pictureHeight_}; }
    foundation::Size viewSize() const { return {viewWidth_, viewHeight_}; }
    bool dragging() const { return dragging_; }

private:
    void setScaled(int64_t width, int64_t height);

    int32_t lastX_ = 0;
    int32_t lastY_ = 0;
    int32_t viewWidth_ = 0;
    int32_t viewHeight_ = 0;
    int32_t pictureWidth_ = 0;
    int32_t pictureHeight_ = 0;
    int32_t scale_ = ACTUAL_SIZE;
    int32_t offsetX_ = 0;
    int32_t offsetY_ = 0;
    int32_t scaledWidth_ = 0;
    int32_t scaledHeight_ = 0;
    Tool tool_ = PAN;
    bool pictureKnown_ = false;
    bool viewKnown_ = false;
    bool dragging_ = false;
};

} // namespace reader
