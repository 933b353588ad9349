// The visible parts of a reader window are elements, not windows: a tree of
// elements whose inner nodes are containers and whose root is the window's
// canvas. The tree routes pointer events to the element under the pointer
// (or the one holding the capture), key input to a prioritised list of
// handlers kept by the root, painting back to front, and layout from child
// to child. Only the GUI thread touches elements.
#pragma once

#include "foundation/geometry/Geometry.h"

#include <cstdint>
#include <vector>

namespace foundation {

class ContainerElement;

// Input as the frame window and the in-page edit fields deliver it.
enum InputCode : int32_t {
    INPUT_PAGE_DOWN = 0, // also a wheel turn that is not a whole forward notch
    INPUT_PAGE_UP = 1,   // also the wheel turned forward by whole notches
    INPUT_UP = 2,
    INPUT_DOWN = 3,
    INPUT_RIGHT = 4,
    INPUT_LEFT = 5,
    INPUT_SPACE = 7,
    INPUT_BACKSPACE = 8,
    INPUT_HOME = 10,
    INPUT_END = 11,
    INPUT_FIND = 12,
    INPUT_ESCAPE = 13,
    INPUT_DELETE = 14,
    INPUT_SHIFT_LEFT = 15,
    INPUT_SHIFT_RIGHT = 16,
    INPUT_SHIFT_UP = 17,
    INPUT_SHIFT_DOWN = 18,
    INPUT_SHIFT_HOME = 19,
    INPUT_SHIFT_END = 20,
    INPUT_CTRL_LEFT = 21,
    INPUT_CTRL_RIGHT = 22,
    INPUT_CTRL_UP = 23,
    INPUT_CTRL_DOWN = 24,
    INPUT_ENTER = 27,
    INPUT_TAB = 28,
    INPUT_SHIFT_TAB = 29,
    INPUT_CHARACTER = 32, // character 33-255, or 0 for an edit field's change notice
};

struct InputEvent {
    int32_t code = 0;
    uint16_t character = 0; // 0 but for INPUT_CHARACTER
};

// What a key or character becomes.
enum class InputTranslation {
    Deliver,     // the event was filled in
    CloseWindow, // Ctrl+X closes the window
    Ignore,      // not in the table
};

// A key press (Windows virtual key) with the modifier state; Ctrl wins over
// Shift.
InputTranslation inputFromKey(uint32_t virtualKey, bool shift, bool ctrl, InputEvent& out);
// A typed character (1252 byte); shift tells Tab from Shift+Tab.
InputTranslation inputFromCharacter(uint8_t character, bool shift, InputEvent& out);
// The wheel: a delta (the high word of wParam read as unsigned 16 bits)
// divisible by 120 pages up, every other delta pages down.
InputEvent inputFromWheel(uint16_t delta);

class WindowElement {
public:
    static constexpr int32_t LOWEST_HIT_PRIORITY = -128;

    WindowElement() = default;
    // Unregisters the element's input handler and detaches it.
    virtual ~WindowElement();
    WindowElement(const WindowElement&) = delete;
    WindowElement& operator=(const WindowElement&) = delete;

    // Overlays (popups, panels) are shown and hidden by the reader view.
    virtual bool isOverlay() { return false; }
    virtual bool showOverlay(bool /*show*/) { return false; }
    virtual bool isOverlayShown() { return false; }
    virtual bool hitTest(const Point& p) = 0;
    virtual bool onPointerDown(const Point& /*p*/) { return false; }
    virtual bool onPointerMove(bool /*leftButtonDown*/, const Point& /*p*/) { return false; }
    virtual bool onPointerUp(const Point& /*p*/) { return false; }
    virtual bool onHover(bool /*entered*/) { return false; }
    // True when handled.
    virtual bool onInput(InputEvent& /*event*/) { return false; }
    // A null dirty rectangle means all.
    virtual void paint(const Rect* /*dirty*/) {}
    virtual void doCommand(int32_t /*menuCommand*/) {}
    virtual bool isCommandEnabled(int32_t /*menuCommand*/) { return false; }
    virtual bool isCommandChecked(int32_t /*menuCommand*/) { return false; }
    virtual void onActiveChanged(bool /*active*/) {}
    // Takes the element's part of available and writes what is left into
    // out, which it returns.
    virtual Rect& arrange(Rect& out, const Rect& available) = 0;
    // False skips the element when that rectangle is repainted.
    virtual bool overlaps(const Rect& /*dirty*/) { return true; }
    // Larger lies further back.
    virtual int32_t depth() = 0;
    virtual int32_t hitPriority() { return LOWEST_HIT_PRIORITY; }

    // Detaches first; false when the container cannot take it.
    bool attach(ContainerElement* container);
    // Drops the capture, the active path and the input handlers of the
    // element and everything below it.
    void detach();
    // The topmost container above this element; null when detached.
    ContainerElement* root();
    bool registerInputHandler(int32_t priority);
    void unregisterInputHandler();
    void takeCapture(bool notify);
    // False when the element holds no capture.
    bool releaseCapture(bool notify);
    // Put this element (and its containers) on the active path; true when
    // it was not active before.
    bool activate();
    bool deactivate();

    bool isActive() const { return active_; }
    bool holdsCapture() const { return hasCapture_; }
    ContainerElement* parent() const { return parent_; }

private:
    friend class ContainerElement;
    bool active_ = false;
    ContainerElement* parent_ = nullptr;
    bool hasCapture_ = false;
};

class ContainerElement : public WindowElement {
public:
    // Input handlers of this priority go in front of all registered before.
    static constexpr int32_t FRONT_PRIORITY = 256;

    ContainerElement() = default;
    // Children are not owned: whatever is still attached is detached from
    // this container without being told, and the input handlers of the
    // whole subtree leave the root's list.
    ~ContainerElement() override;

    bool hitTest(const Point& p) override;
    bool onPointerDown(const Point& p) override;
    bool onPointerMove(bool leftButtonDown, const Point& p) override;
    bool onPointerUp(const Point& p) override;
    bool onHover(bool entered) override;
    bool onInput(InputEvent& event) override;
    void paint(const Rect* dirty) override;
    void onActiveChanged(bool active) override;
    Rect& arrange(Rect& out, const Rect& available) override;
    int32_t depth() override { return 0; }

    virtual void captureChild(WindowElement* child, bool notify);
    virtual void releaseChild(WindowElement* child, bool notify);
    virtual void setActiveChild(WindowElement* child);
    virtual void clearActiveChild(WindowElement* child);
    // Called after each child is painted.
    virtual void onChildPainted() {}

    bool addInputHandler(WindowElement* element, int32_t priority);
    void removeInputHandler(WindowElement* element);
    // The child that receives a pointer event at p.
    bool findTarget(const Point& p, WindowElement*& out);
    bool insertChild(WindowElement* element);
    void removeChild(WindowElement* element);
    void setHoverChild(WindowElement* element);

    WindowElement* hoverChild() const { return hoverChild_; }
    WindowElement* activeChild() const { return activeChild_; }
    bool childHasCapture() const { return childHasCapture_; }
    const std::vector<WindowElement*>& children() const { return children_; }
    struct InputHandler {
        int32_t priority;
        WindowElement* element;
    };
    const std::vector<InputHandler>& inputHandlers() const { return inputHandlers_; }

private:
    WindowElement* hoverChild_ = nullptr;
    WindowElement* activeChild_ = nullptr;
    bool childHasCapture_ = false;
    std::vector<InputHandler> inputHandlers_; // ascending priority
    std::vector<WindowElement*> children_;    // descending depth: first is furthest back
};

} // namespace foundation
