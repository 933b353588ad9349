// Pictures, rules and log markers that sit in the laid-out text. An inline
// item of the display list holds one by a counted reference; the layout asks
// its natural size, places it and gives it bounds, the painter has it draw
// itself. A hit area over an object reaches the object's window element, if
// it has one, through ElementOwner.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/ui/ElementOwner.h"

#include <cstdint>

namespace foundation {
class Canvas;
class WindowElement;
} // namespace foundation

namespace engine {

class LayoutEngine;
struct ElementStyle;

// What an activated object asks of the view that shows it.
class ObjectActivationView {
public:
    virtual ~ObjectActivationView() = default;
    // Opens a location text relative to the view's current document.
    virtual void openRelativeLocation(const foundation::ByteString& text) = 0;
};

class EmbeddedObject : public foundation::RefCounted, public foundation::ElementOwner {
public:
    ~EmbeddedObject() override = default;

    // Draws into box, limited to clip when one is given.
    virtual bool draw(foundation::Canvas& canvas, const foundation::Rect& box, const foundation::Rect* clip) = 0;
    // The natural size and its two item flags; flag and value are cleared.
    virtual bool measure(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect, int32_t& flag, void** value)
    {
        flag = 0;
        if (value)
            *value = nullptr;
        return naturalSize(size, skipWhenEmpty, keepAspect);
    }
    virtual bool naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect) = 0;
    virtual bool place(LayoutEngine*, const foundation::Size&, const ElementStyle&) { return false; }
    virtual void setBounds(const foundation::Rect&) {}
    virtual bool hasHitBehaviour() { return false; }
    virtual foundation::WindowElement* windowElement() { return nullptr; }
    virtual int32_t extraValue(int32_t& word)
    {
        word = 0;
        return word;
    }
    virtual void activate(ObjectActivationView*, const foundation::Point&) {}
    // Appends the object's own location reference to text (when given).
    virtual bool pictureReference(foundation::ByteString*) { return false; }
    virtual bool paintLater() { return false; }

    foundation::WindowElement* ownedElement() override { return windowElement(); }
};

} // namespace engine
