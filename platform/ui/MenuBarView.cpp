// Menu bars drawn by Qt. '&' marks the mnemonic there as in our texts, so
// they go over as they are. A choice is handed back to the menu module,
// which posts WM_COMMAND if the item is still enabled.
#include "platform/ui/MenuBarView.h"

#include "platform/system/Text.h"

#include <QMenu>
#include <QMenuBar>

namespace platform::ui {

namespace {

bool sameMenus(const std::vector<MenuBarItem>& a, const std::vector<MenuBarItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].separator != b[i].separator || a[i].popup != b[i].popup || a[i].id != b[i].id
            || a[i].text != b[i].text || !sameMenus(a[i].items, b[i].items))
            return false;
    return true;
}

void applyStates(QAction* action, const MenuBarItem& item)
{
    action->setEnabled(!item.grayed);
    if (!item.popup) {
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
}

void walkStates(const std::vector<MenuBarItem>& items, const std::vector<QAction*>& actions, size_t& at)
{
    for (const MenuBarItem& item : items) {
        QAction* a = actions[at++];
        if (!item.separator)
            applyStates(a, item);
        walkStates(item.items, actions, at);
    }
}

// Menu is a QMenuBar or a QMenu: both add menus, actions and separators.
template <typename Menu>
void fill(Menu* menu, const std::vector<MenuBarItem>& items, const std::function<void(UINT)>& choose,
    std::vector<QAction*>& actions)
{
    for (const MenuBarItem& item : items) {
        if (item.separator) {
            actions.push_back(menu->addSeparator());
            continue;
        }
        const QString text = QString::fromStdString(ansiToUtf8(item.text));
        if (item.popup) {
            QMenu* sub = menu->addMenu(text);
            actions.push_back(sub->menuAction());
            applyStates(sub->menuAction(), item);
            fill(sub, item.items, choose, actions);
            continue;
        }
        QAction* a = menu->addAction(text);
        applyStates(a, item);
        const UINT id = item.id;
        QObject::connect(a, &QAction::triggered, a, [choose, id] {
            if (choose)
                choose(id);
        });
        actions.push_back(a);
    }
}

} // namespace

MenuBarView::~MenuBarView()
{
    delete bar_;
}

void MenuBarView::show(QWidget* parent, const std::shared_ptr<const MenuBarState>& bar, QRect row)
{
    if (!bar) {
        delete bar_;
        bar_ = nullptr;
        shown_.reset();
        actions_.clear();
        return;
    }
    if (!bar_) {
        bar_ = new QMenuBar(parent);
        bar_->setNativeMenuBar(false); // drawn in the window, never by the desktop
    }
    if (bar != shown_) {
        if (shown_ && sameMenus(shown_->items, bar->items)) {
            size_t at = 0;
            walkStates(bar->items, actions_, at);
        } else {
            rebuild(*bar);
        }
        shown_ = bar;
    }
    if (bar_->geometry() != row)
        bar_->setGeometry(row);
    bar_->show();
}

void MenuBarView::rebuild(const MenuBarState& state)
{
    // The old menus go with their actions; one that is open closes.
    for (QMenu* m : bar_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        m->deleteLater();
    bar_->clear();
    actions_.clear();
    fill(bar_, state.items, state.choose, actions_);
}

} // namespace platform::ui
