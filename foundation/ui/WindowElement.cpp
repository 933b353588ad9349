// Element tree routing: target finding (capture first, then the hover
// child's remembered answer, high hit priorities before the rest), capture
// chained up to the root, one active path, ordered input handlers, and the
// paint and arrange walks. Handlers and children may change while they are
// being called, so the walks re-check their bounds at every step.
#include "foundation/ui/WindowElement.h"

#include "platform/WindowTypes.h"

#include <algorithm>
#include <new>

namespace foundation {

// Turns keys, characters and wheel steps into input events, and routes pointer and input events
// through a tree of elements. Pointer calls go down: a container picks one child, makes it the
// hover child and passes the call on. Capture and activation climb the other way, parent by
// parent. Input events skip the tree and go to a handler list kept at the root, so an element must
// be attached before it can register. Containers hold plain pointers to their children and do not
// delete them.
InputTranslation inputFromKey(uint32_t virtualKey, bool shift, bool ctrl, InputEvent& out)
{
    struct Entry {
        uint32_t key;
        int32_t plain, shifted, control;
    };
    static const Entry table[] = {
        {platform::VK_NEXT, INPUT_PAGE_DOWN, INPUT_PAGE_DOWN, INPUT_PAGE_DOWN},
        {platform::VK_PRIOR, INPUT_PAGE_UP, INPUT_PAGE_UP, INPUT_PAGE_UP},
        {platform::VK_UP, INPUT_UP, INPUT_SHIFT_UP, INPUT_CTRL_UP},
        {platform::VK_DOWN, INPUT_DOWN, INPUT_SHIFT_DOWN, INPUT_CTRL_DOWN},
        {platform::VK_RIGHT, INPUT_RIGHT, INPUT_SHIFT_RIGHT, INPUT_CTRL_RIGHT},
        {platform::VK_LEFT, INPUT_LEFT, INPUT_SHIFT_LEFT, INPUT_CTRL_LEFT},
        {platform::VK_HOME, INPUT_HOME, INPUT_SHIFT_HOME, INPUT_HOME},
        {platform::VK_END, INPUT_END, INPUT_SHIFT_END, INPUT_END},
        {platform::VK_DELETE, INPUT_DELETE, INPUT_DELETE, INPUT_DELETE},
        {platform::VK_F23, INPUT_FIND, INPUT_FIND, INPUT_FIND},
    };
    for (const Entry& e : table) {
        if (e.key != virtualKey)
            continue;
        // Control wins over shift, so Ctrl+Shift+Up gives INPUT_CTRL_UP. A key outside the table
        // leaves out untouched.
        out.code = ctrl ? e.control : shift ? e.shifted : e.plain;
        out.character = 0;
        return InputTranslation::Deliver;
    }
    return InputTranslation::Ignore;
}

InputTranslation inputFromCharacter(uint8_t character, bool shift, InputEvent& out)
{
    out.character = 0;
    switch (character) {
    case 24: // Ctrl+X
        return InputTranslation::CloseWindow;
    case ' ':
        out.code = INPUT_SPACE;
        return InputTranslation::Deliver;
    case 8:
        out.code = INPUT_BACKSPACE;
        return InputTranslation::Deliver;
    case 6: // Ctrl+F
        out.code = INPUT_FIND;
        return InputTranslation::Deliver;
    case 27:
        out.code = INPUT_ESCAPE;
        return InputTranslation::Deliver;
    case 13:
        out.code = INPUT_ENTER;
        return InputTranslation::Deliver;
    case 9:
        out.code = shift ? INPUT_SHIFT_TAB : INPUT_TAB;
        return InputTranslation::Deliver;
    default:
        // The control codes with a meaning and the space (32) were taken above, so this drops only
        // the remaining ones, such as 3. The code field then keeps its earlier value.
        if (character < 33)
            return InputTranslation::Ignore;
        out.code = INPUT_CHARACTER;
        out.character = character;
        return InputTranslation::Deliver;
    }
}

InputEvent inputFromWheel(uint16_t delta)
{
    // A step of -120 arrives unsigned as 65416, which leaves 16 when divided by 120 and pages
    // down; 120 and 240 leave 0 and page up.
    return InputEvent{delta % 120 == 0 ? INPUT_PAGE_UP : INPUT_PAGE_DOWN, 0};
}

namespace {

// Input handlers register at the root, so an element that leaves the tree
// takes its whole subtree out of the root's list: the root must never call
// an element outside its tree, which may since have been deleted.
void removeSubtreeHandlers(ContainerElement* top, WindowElement* element)
{
    std::vector<WindowElement*> pending{element};
    while (!pending.empty()) {
        WindowElement* e = pending.back();
        pending.pop_back();
        top->removeInputHandler(e);
        if (auto* container = dynamic_cast<ContainerElement*>(e))
            pending.insert(pending.end(), container->children().begin(), container->children().end());
    }
}

} // namespace

// --- WindowElement ---

WindowElement::~WindowElement()
{
    // Must come before detach, which clears the parent that root() needs. The derived part is
    // already destroyed here, so a derived class's override of onActiveChanged is not reached.
    unregisterInputHandler();
    detach();
}

bool WindowElement::attach(ContainerElement* container)
{
    detach();
    if (!container)
        return true;
    // The parent is set only after the insert has worked, so a failed attach leaves the element
    // without one. Handlers registered in its former tree are gone and must be registered again.
    if (!container->insertChild(this))
        return false;
    parent_ = container;
    return true;
}

void WindowElement::detach()
{
    // Capture is released through parent_, and root() starts from it, so it is cleared last.
    // Clearing it sooner would leave pointers to this element in the old tree.
    releaseCapture(false);
    if (!parent_)
        return;
    deactivate();
    removeSubtreeHandlers(root(), this);
    parent_->removeChild(this);
    parent_ = nullptr;
}

ContainerElement* WindowElement::root()
{
    if (!parent_)
        return nullptr;
    ContainerElement* top = parent_;
    while (top->parent_)
        top = top->parent_;
    return top;
}

bool WindowElement::registerInputHandler(int32_t priority)
{
    ContainerElement* top = root();
    return top && top->addInputHandler(this, priority);
}

void WindowElement::unregisterInputHandler()
{
    if (ContainerElement* top = root())
        top->removeInputHandler(this);
}

void WindowElement::takeCapture(bool notify)
{
    if (hasCapture_)
        return;
    hasCapture_ = true;
    if (parent_)
        parent_->captureChild(this, notify);
}

bool WindowElement::releaseCapture(bool notify)
{
    if (!hasCapture_)
        return false;
    if (parent_)
        parent_->releaseChild(this, notify);
    hasCapture_ = false;
    return true;
}

bool WindowElement::activate()
{
    if (active_)
        return false;
    if (parent_)
        parent_->setActiveChild(this);
    // The parent is activated first, so the news runs from the outermost container inwards.
    // active_ changes after the call, because a container's onActiveChanged ignores a state it
    // already has.
    onActiveChanged(true);
    active_ = true;
    return true;
}

bool WindowElement::deactivate()
{
    if (!active_)
        return false;
    if (parent_)
        parent_->clearActiveChild(this);
    // The parent has told the element already; it hears of it once.
    if (active_) {
        onActiveChanged(false);
        active_ = false;
    }
    return true;
}

// --- ContainerElement ---

ContainerElement::~ContainerElement()
{
    // Has to happen here: once ~WindowElement runs, the dynamic_cast in removeSubtreeHandlers no
    // longer sees a container, and handlers of the children would stay in the root's list.
    if (ContainerElement* top = root())
        removeSubtreeHandlers(top, this);
    for (WindowElement* child : children_)
        child->parent_ = nullptr;
}

bool ContainerElement::findTarget(const Point& p, WindowElement*& out)
{
    // While a child holds capture, hoverChild_ is the holder and gets the pointer wherever it is.
    if (childHasCapture_) {
        out = hoverChild_;
        return out != nullptr;
    }
    bool hoverHit = hoverChild_ && hoverChild_->hitTest(p);
    for (int pass = 0; pass < 2; ++pass) {
        // Walks from the back, the reverse of paint, so the child painted last, with the smallest
        // depth, is asked first. The first pass takes only children above LOWEST_HIT_PRIORITY, the
        // second takes all.
        for (size_t i = children_.size(); i-- > 0;) {
            WindowElement* child = children_[i];
            if (pass == 0 && child->hitPriority() <= LOWEST_HIT_PRIORITY)
                continue;
            if (child == hoverChild_ ? hoverHit : child->hitTest(p)) {
                out = child;
                return true;
            }
        }
    }
    return false;
}

bool ContainerElement::hitTest(const Point& p)
{
    WindowElement* target = nullptr;
    return findTarget(p, target);
}

void ContainerElement::setHoverChild(WindowElement* element)
{
    if (element == hoverChild_)
        return;
    WindowElement* old = hoverChild_;
    hoverChild_ = element;
    if (old)
        old->onHover(false);
    if (element)
        element->onHover(true);
}

bool ContainerElement::onPointerDown(const Point& p)
{
    WindowElement* target = nullptr;
    if (!findTarget(p, target))
        return false;
    setHoverChild(target);
    return target->onPointerDown(p);
}

bool ContainerElement::onPointerMove(bool leftButtonDown, const Point& p)
{
    WindowElement* target = nullptr;
    if (!findTarget(p, target))
        return false;
    setHoverChild(target);
    return target->onPointerMove(leftButtonDown, p);
}

bool ContainerElement::onPointerUp(const Point& p)
{
    WindowElement* target = nullptr;
    if (!findTarget(p, target))
        return false;
    setHoverChild(target);
    return target->onPointerUp(p);
}

bool ContainerElement::onHover(bool entered)
{
    if (entered || !hoverChild_)
        return false;
    WindowElement* old = hoverChild_;
    hoverChild_ = nullptr;
    return old->onHover(false);
}

void ContainerElement::captureChild(WindowElement* child, bool notify)
{
    if (childHasCapture_ && hoverChild_ && hoverChild_ != child) {
        WindowElement* holder = hoverChild_;
        // releaseChild does not clear the old holder's own flag, so it is done here. If A holds
        // capture and B takes it, the chain above A is released before the one for B is built.
        holder->hasCapture_ = false;
        releaseChild(holder, notify);
    } else if (hoverChild_ && hoverChild_ != child) {
        hoverChild_->onHover(false);
    }
    hoverChild_ = child;
    childHasCapture_ = true;
    if (notify)
        child->onHover(true);
    takeCapture(false);
}

void ContainerElement::releaseChild(WindowElement* /*child*/, bool notify)
{
    // Works on hoverChild_, which is the holder during capture, and then gives up this container's
    // own capture, so the chain is undone up to the root.
    childHasCapture_ = false;
    WindowElement* old = hoverChild_;
    hoverChild_ = nullptr;
    if (notify && old)
        old->onHover(false);
    releaseCapture(false);
}

void ContainerElement::setActiveChild(WindowElement* child)
{
    if (activeChild_ == child)
        return;
    if (activeChild_) {
        WindowElement* old = activeChild_;
        // Called while active_ is still true: a container that already looked inactive would
        // return early and leave its own active child switched on.
        old->onActiveChanged(false);
        old->active_ = false;
    }
    activeChild_ = child;
    activate();
}

void ContainerElement::clearActiveChild(WindowElement* child)
{
    child->onActiveChanged(false);
    child->active_ = false;
    if (activeChild_ == child)
        activeChild_ = nullptr;
}

void ContainerElement::onActiveChanged(bool state)
{
    if (isActive() == state)
        return;
    WindowElement::active_ = state;
    if (!state && activeChild_)
        clearActiveChild(activeChild_);
}

bool ContainerElement::insertChild(WindowElement* element)
{
    const int32_t d = element->depth();
    // Keeps the list falling by depth, with a newcomer ahead of its equals: a 3 added to 5, 3, 1
    // takes second place, is painted before the older 3 and so lies under it.
    auto at = std::find_if(children_.begin(), children_.end(), [d](WindowElement* c) { return c->depth() <= d; });
    try {
        children_.insert(at, element);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ContainerElement::removeChild(WindowElement* element)
{
    children_.erase(std::remove(children_.begin(), children_.end(), element), children_.end());
    if (hoverChild_ == element) {
        hoverChild_ = nullptr;
        childHasCapture_ = false;
    }
    if (activeChild_ == element)
        activeChild_ = nullptr;
}

bool ContainerElement::addInputHandler(WindowElement* element, int32_t priority)
{
    auto same = std::find_if(inputHandlers_.begin(), inputHandlers_.end(),
                             [element](const InputHandler& h) { return h.element == element; });
    if (same != inputHandlers_.end()) {
        if (same->priority == priority)
            return true;
        inputHandlers_.erase(same);
    }
    try {
        // onInput calls from the back, so appending means being called first. Adding 5 to 1, 5, 9
        // gives the calling order 9, new 5, old 5, 1. FRONT_PRIORITY goes to the back whatever its
        // value.
        if (priority == FRONT_PRIORITY || inputHandlers_.empty() || priority >= inputHandlers_.back().priority) {
            inputHandlers_.push_back({priority, element});
        } else {
            auto at = std::find_if(inputHandlers_.begin(), inputHandlers_.end(),
                                   [priority](const InputHandler& h) { return h.priority > priority; });
            inputHandlers_.insert(at, {priority, element});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void ContainerElement::removeInputHandler(WindowElement* element)
{
    inputHandlers_.erase(std::remove_if(inputHandlers_.begin(), inputHandlers_.end(),
                                        [element](const InputHandler& h) { return h.element == element; }),
                         inputHandlers_.end());
}

bool ContainerElement::onInput(InputEvent& event)
{
    for (size_t i = inputHandlers_.size(); i-- > 0;) {
        if (i >= inputHandlers_.size())
            continue; // a handler unregistered others while it ran
        // The first handler to return true ends the walk. The event is passed by reference, so a
        // change made by one that declines reaches the next.
        if (inputHandlers_[i].element->onInput(event))
            return true;
    }
    return false;
}

void ContainerElement::paint(const Rect* dirty)
{
    for (size_t i = 0; i < children_.size(); ++i) {
        WindowElement* child = children_[i];
        if (dirty && !child->overlaps(*dirty))
            continue;
        child->paint(dirty);
        onChildPainted();
    }
}

Rect& ContainerElement::arrange(Rect& out, const Rect& available)
{
    // Working on a copy lets out and available be the same Rect. If a child reports 70 of 100
    // units as the rest, the next child is offered those 70.
    Rect current = available;
    for (size_t i = 0; i < children_.size(); ++i) {
        Rect rest;
        children_[i]->arrange(rest, current);
        current = rest;
    }
    out = current;
    return out;
}

} // namespace foundation
