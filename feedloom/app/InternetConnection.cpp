// Going online for an update: whether this update may use the internet at
// all, the update's connector with the program's proxy and time-outs, and
// the download results that need the user (a missing server, a proxy that
// wants a login). A timer update never dials and never asks anything.
#include "feedloom/app/FeedloomApp.h"

#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/Resources.h"
#include "platform/controls/ControlTypes.h"

namespace feedloom {

namespace {

constexpr int32_t CONNECT_TIMEOUT_MS = 120000;
constexpr int32_t DATA_TIMEOUT_MS = 60000;
constexpr int32_t DOWNLOAD_TIMEOUT_MS = 300000;

} // namespace

bool FeedloomApp::openInternet(bool wanted)
{
    serverNotFoundShown = false;
    if (!wanted || skipInternet()) {
        internetOpen = false;
        webConnector.reset();
        return true;
    }
    webConnector = std::make_unique<WebConnector>();
    if (internetConnectionState() == 0) {
        webConnector.reset();
        internetOpen = false;
        return false;
    }
    applyProxy(*webConnector);
    webConnector->setTimeouts(CONNECT_TIMEOUT_MS, DATA_TIMEOUT_MS, DOWNLOAD_TIMEOUT_MS);
    internetOpen = true;
    return true;
}

bool FeedloomApp::skipInternet()
{
    switch (updateMode) {
    case UPDATE_MODE_HANDHELD: {
        TriState& setting = catalogue.settings().webWhenPdaSync;
        int32_t decided = setting.value;
        if (decided == TriState::UNKNOWN) {
            int32_t remembered = TriState::UNKNOWN;
            askQuestion(false, STRING_HANDHELD_SYNC_QUESTION, decided, remembered);
            // Stored only with the box ticked: otherwise asked again next time.
            if (remembered != TriState::UNKNOWN)
                setting.value = remembered;
        }
        if (decided == TriState::NO)
            return true;
        break;
    }
    case UPDATE_MODE_TIMER:
        if (internetConnectionState() == 0)
            return true;
        break;
    default:
        break;
    }
    return !autodialInternet();
}

bool FeedloomApp::handleWebResult(WebConnector& connector, const foundation::String&, int32_t code, int32_t mode)
{
    if (code == WEB_OK || mode == UPDATE_MODE_TIMER)
        return false;
    if (code == WEB_NO_REQUEST || code == WEB_SERVER_NOT_FOUND) {
        if (!serverNotFoundShown)
            showMessage(STRING_SERVER_NOT_FOUND, platform::MB_OK | platform::MB_ICONERROR);
        serverNotFoundShown = true;
        return false;
    }
    if (code != WEB_PROXY_LOGIN)
        return false;
    ProxyLoginDialog login;
    login.title = loadString(STRING_CAPTION);
    login.text = loadString(STRING_PROXY_LOGIN);
    login.userName.assignFrom(catalogue.proxy().userName);
    login.password.assignFrom(catalogue.proxy().password);
    login.show(messageOwner(false));
    if (!login.accepted)
        return false;
    // The login goes to the connector as credentials, never into an address.
    ProxySettings entered = catalogue.proxy();
    entered.userName.assignFrom(login.userName);
    entered.password.assignFrom(login.password);
    catalogue.setProxy(entered);
    applyProxy(connector);
    return true;
}

void FeedloomApp::applyProxy(WebConnector& connector)
{
    connector.setProxy(catalogue.proxy());
}

} // namespace feedloom
