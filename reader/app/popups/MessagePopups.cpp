/*
 * Splits busy texts into lines and shows message popups. busyMessageLines prepares the lines that
 * showBusyPopup takes, one popup line for each.
 */
#include "reader/app/popups/MessagePopups.h"

namespace reader {

// With "Emma" as the only argument, "Open %1 now%%" gives three lines: "Open ", "Emma" and "
// now%".
std::vector<std::string> busyMessageLines(const std::string& text, const std::vector<std::string>& arguments)
{
    std::vector<std::string> lines;
    std::string line;
    // Empty lines are dropped, so a placeholder at the very start leaves no blank line before it.
    auto endLine = [&] {
        if (!line.empty())
            lines.push_back(line);
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A "%" at the very end has no partner and stays as text.
        if (c != '%' || i + 1 == text.size()) {
            line += c;
            continue;
        }
        const char next = text[++i];
        if (next >= '0' && next <= '9') {
            endLine();
            // '1' gives index 0, '9' gives 8 and '0' gives 9.
            const size_t n = next == '0' ? 9 : size_t(next - '1');
            if (n < arguments.size() && !arguments[n].empty())
                lines.push_back(arguments[n]);
        } else if (next == '%') {
            line += '%';
            endLine();
        } else {
            line += c;
            line += next;
        }
    }
    endLine();
    return lines;
}

PopupList* showTextPopup(PopupListHost* host, const std::string& text, const foundation::Point& at)
{
    auto* popup = new PopupList(host);
    popup->addLine(text, 0, nullptr);
    popup->setCorner(at);
    popup->show();
    return popup;
}

PopupList* showBusyPopup(PopupListHost* host, const std::vector<std::string>& lines, uint32_t flags)
{
    if (lines.empty())
        return nullptr;
    auto* popup = new PopupList(host);
    for (const std::string& line : lines)
        popup->addLine(line, flags, nullptr);
    const foundation::Rect view = host->viewRect();
    // The corner is set to the view's middle, and setCentred makes that point the popup's centre.
    popup->setCorner({view.centreX(), view.centreY()});
    popup->setCentred(true);
    popup->show();
    return popup;
}

} // namespace reader
