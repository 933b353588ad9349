// The first start's import of the subscriptions of the program's version 2:
// their names are the values of the old "Gazzel" key, their files lie on
// the program's server, and the old "Selection" key says which items were
// chosen.
#include "feedloom/app/StartupRegistration.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/ServerAddresses.h"
#include "foundation/files/File.h"
#include "platform/controls/ControlTypes.h"
#include "platform/system/Registry.h"

#include <string>
#include <vector>

namespace feedloom {

using foundation::String;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

constexpr const char* VERSION2_NAMES_KEY = "SOFTWARE\\Inkvale\\Feedloom\\Gazzel";
constexpr const char* VERSION2_SELECTION_KEY = "SOFTWARE\\Inkvale\\Feedloom\\Selection";

std::vector<std::string> version2Names()
{
    std::vector<std::string> names;
    RegistryKey key;
    if (RegistryKey(RegistryHive::CurrentUser).openKey(VERSION2_NAMES_KEY, key) != 0)
        return names;
    std::string name;
    for (uint32_t i = 0; key.enumValue(i, name, nullptr, nullptr) == 0; ++i)
        if (!name.empty())
            names.push_back(name);
    return names;
}

// The text of one subscription file, asking for a proxy login as often as
// the user gives one; false when it could not be had.
bool downloadVersion2File(FeedloomApp& app, WebConnector& web, const std::string& url, String& text)
{
    foundation::File file;
    String resolved;
    int32_t code = WEB_OK;
    do {
        UrlRef ref;
        ref.reference = ansiText(url);
        code = web.download(ref, file, resolved, CONTENT_TYPE_ACCEPT, nullptr, nullptr);
    } while (app.handleWebResult(web, resolved, code, UPDATE_MODE_MANUAL));
    return code == WEB_OK && file.seek(0, foundation::FILE_BEGIN) == 0 && text.readFromFile(file);
}

// An item is selected exactly when its title names a value of its
// subscription's subkey; a subscription without a subkey stays as it is.
void restoreVersion2Selections(GazzelCatalogue& catalogue)
{
    RegistryKey selection;
    if (RegistryKey(RegistryHive::CurrentUser).openKey(VERSION2_SELECTION_KEY, selection) != 0)
        return;
    for (int32_t s = 0; s < catalogue.count(); ++s) {
        GazzelSubscription* subscription = catalogue.subscription(s);
        RegistryKey chosen;
        const std::string title = ansiBytes(subscription->title());
        if (title.empty() || selection.openKey(title, chosen) != 0)
            continue;
        for (int32_t i = 0; i < subscription->itemCount(); ++i) {
            GazzelItem* item = subscription->item(i);
            uint32_t size = 0;
            item->setSelected(chosen.queryValue(ansiBytes(item->ansiTitle()), nullptr, nullptr, &size) == 0);
        }
    }
}

} // namespace

bool importVersion2Settings(FeedloomApp& app)
{
    GazzelCatalogue& catalogue = app.catalogue;
    const std::string folder = ansiBytes(serverAddress(ServerAddress::Version2Folder));
    const std::string extension = ansiBytes(loadString(STRING_GAZZEL_EXTENSION));
    if (folder.empty() || extension.empty()) {
        catalogue.setError(CONFIG_ERROR_MEMORY);
        return false;
    }
    const std::vector<std::string> names = version2Names();
    if (names.empty() ||
        app.showMessage(STRING_VERSION2_QUESTION, platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
        catalogue.setError(CONFIG_ERROR_NOT_FOUND);
        return false;
    }
    autodialInternet();
    WebConnector web;
    app.applyProxy(web);
    for (const std::string& name : names) {
        String text;
        if (downloadVersion2File(app, web, folder + "/" + name + extension, text))
            catalogue.queueRegistration(text);
    }
    int32_t count = 0;
    if (!catalogue.processQueues(count))
        return false;
    restoreVersion2Selections(catalogue);
    return true;
}

} // namespace feedloom
