/*
 * Builds the parts of one reader window, joins them by plain pointers and takes them apart again.
 * init() puts the window on the session's list and makes the controller; createView() must follow
 * it, once the session's library exists, and adds canvas, preferences and view. The destructor
 * cuts pointers between the parts before they dangle.
 */
#include "reader/app/window/ReaderWindow.h"

#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderSubViews.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/ui/Canvas.h"
#include "platform/Window.h"

namespace reader {

bool ReaderWindow::init()
{
    readerSession->addWindow(this);
    controller = new ReaderController;
    controller->appFiles = readerSession->appFiles;
    controller->globalStore = readerSession->globalStore;
    return false;
}

bool ReaderWindow::createView(platform::HWND window)
{
    canvas = new foundation::Canvas(controller);
    canvas->setWindow(window);
    preferences = new ReaderPreferences;
    // Set before load(), which names the fonts to the controller and reads the store.
    preferences->controller = controller;
    preferences->appFiles = readerSession->appFiles;
    preferences->globalStore = readerSession->globalStore;
    // The canvas and preferences made so far are left to the destructor.
    if (!preferences->load())
        return true;
    view = new ReaderView;
    view->interactionLog = readerSession->interactionLog;
    view->library = readerSession->library;
    view->preferences = preferences;
    view->canvas = canvas;
    view->controller = controller;
    view->window = this;
    subViews = new ReaderSubViews(*controller);
    view->subViews = subViews;

    controller->interactionLog = readerSession->interactionLog;
    controller->appFiles = readerSession->appFiles;
    controller->library = readerSession->library;
    controller->libraryCallback = readerSession->libraryCallback;
    controller->globalStore = readerSession->globalStore;
    controller->preferences = preferences;
    controller->view = view;
    controller->canvas = canvas;
    controller->showBarsInitially();

    // A further window comes with null and gets no bounds here.
    if (window) {
        platform::RECT client{};
        platform::getClientRect(window, &client);
        controller->setBounds({client.left, client.top, client.right - client.left, client.bottom - client.top});
    }
    return false;
}

ReaderWindow::~ReaderWindow()
{
    if (view)
        view->stop();
    delete view;
    view = nullptr;
    delete subViews;
    subViews = nullptr;
    if (controller) {
        controller->view = nullptr;
        controller->canvas = nullptr;
    }
    delete controller;
    controller = nullptr;
    delete canvas;
    canvas = nullptr;
    if (preferences) {
        // The controller is already deleted; the save needs the store, which the session closes
        // after its windows.
        preferences->controller = nullptr;
        preferences->save();
    }
    delete preferences;
    preferences = nullptr;
    readerSession->removeWindow(this);
}

} // namespace reader
