// What an embedded object of a page answers when it shows itself as a
// window element (a form field, a player): the hit area over it hands that
// element the pointer events.
#pragma once

namespace foundation {

class WindowElement;

class ElementOwner {
public:
    virtual ~ElementOwner() = default;
    // The element the object owns; null while it has none.
    virtual WindowElement* ownedElement() = 0;
};

} // namespace foundation
