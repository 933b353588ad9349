// The Qt side of a window's menu bar: a QMenuBar in the row above the
// client area of the window's widget. GUI thread only.
#pragma once

#include "platform/ui/MenuBarState.h"

#include <QRect>

#include <memory>
#include <vector>

class QAction;
class QMenuBar;
class QWidget;

namespace platform::ui {

class MenuBarView {
public:
    ~MenuBarView();
    // Shows bar (null: none) in row of parent. A snapshot of the same
    // menus only changes the states, so an open menu stays open.
    void show(QWidget* parent, const std::shared_ptr<const MenuBarState>& bar, QRect row);
    QMenuBar* widget() const { return bar_; }

private:
    void rebuild(const MenuBarState& state);

    QMenuBar* bar_ = nullptr;
    std::shared_ptr<const MenuBarState> shown_;
    std::vector<QAction*> actions_; // each item's, in the snapshot's order
};

} // namespace platform::ui
