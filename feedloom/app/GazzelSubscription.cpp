/*
 * Owns the items of one subscription, derives its file paths from the catalogue's data folder and
 * its own name, and compares the current selection with that of the last built book. The paths
 * share one cached radix, which setName and setCatalogue discard. markBuilt and deleteData write
 * the per-item build flags that selectionChanged later reads.
 */
#include "feedloom/app/GazzelSubscription.h"

#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/AnsiText.h"
#include "feedloom/core/Url.h"
#include "foundation/files/FileSystem.h"
#include "platform/system/Paths.h"

namespace feedloom {

using foundation::String;

namespace {

void assignAnsiCopy(String& target, const String& text)
{
    target = ansiText(ansiBytes(text));
}

} // namespace

void GazzelSubscription::setTitle(const String& title)
{
    title_.assignFrom(title);
    ansiTitleReady_ = false;
}

const String& GazzelSubscription::ansiTitle()
{
    if (!ansiTitleReady_) {
        assignAnsiCopy(ansiTitle_, title_);
        ansiTitleReady_ = true;
    }
    return ansiTitle_;
}

void GazzelSubscription::setName(const String& name)
{
    name_.assignFrom(name);
    // Later paths use the new name; files already on disk are not moved.
    radixReady_ = false;
}

void GazzelSubscription::setXmlExtraction(const String& address)
{
    assignAnsiCopy(xmlExtraction_, address);
}

void GazzelSubscription::setXslRendering(const String& address)
{
    assignAnsiCopy(xslRendering_, address);
}

void GazzelSubscription::setXmlProxy(const String& address)
{
    assignAnsiCopy(xmlProxy_, address);
}

bool GazzelSubscription::addItem(std::unique_ptr<GazzelItem> item)
{
    if (!item)
        return false;
    // The number is the position before the push, so the first item gets 0. It is part of the data
    // file's name, so a changed order would pair items with each other's files.
    item->setOwner(this, int32_t(items_.size()));
    items_.push_back(std::move(item));
    return true;
}

GazzelItem* GazzelSubscription::item(int32_t index) const
{
    return index >= 0 && index < itemCount() ? items_[size_t(index)].get() : nullptr;
}

void GazzelSubscription::setCatalogue(GazzelCatalogue* catalogue)
{
    catalogue_ = catalogue;
    radixReady_ = false;
}

String GazzelSubscription::folder() const
{
    const std::string data = catalogue_ ? ansiBytes(catalogue_->dataFolder()) : std::string();
    return ansiText(platform::joinPath(data, ansiBytes(name_)));
}

const String& GazzelSubscription::radix() const
{
    if (!radixReady_) {
        // The name appears twice, as folder and as file stem: "C:\F\data" and "news" give
        // "C:\F\data\news\news". The cache is filled inside a const method, so even readers on
        // several threads need a common lock.
        radix_ = ansiText(platform::joinPath(ansiBytes(folder()), ansiBytes(name_)));
        radixReady_ = true;
    }
    return radix_;
}

String GazzelSubscription::withSuffix(const char* suffix) const
{
    return ansiText(ansiBytes(radix()) + suffix);
}

String GazzelSubscription::gazzelPath() const
{
    return withSuffix(".gazzel");
}

String GazzelSubscription::xslPath() const
{
    return withSuffix(".xsl");
}

String GazzelSubscription::prcPath() const
{
    return withSuffix(".prc");
}

bool GazzelSubscription::createFolder() const
{
    return foundation::createDirectory(folder());
}

void GazzelSubscription::deleteData()
{
    // A name with separators or dots would reach outside the subscription's
    // own folder.
    if (!name_.isEmpty() && isValidSubscriptionName(name_))
        foundation::deleteDirectoryTree(folder(), true);
    // Done even when no folder was deleted. With the flags cleared, one selected item is enough
    // for selectionChanged() to answer true.
    for (const auto& item : items_)
        item->setSelectedInBuild(false);
}

bool GazzelSubscription::hasSelectedRegularItem() const
{
    for (const auto& item : items_)
        if (item->isSelected() && item->isRegular())
            return true;
    return false;
}

bool GazzelSubscription::selectionChanged() const
{
    for (const auto& item : items_)
        if (item->isSelected() != item->isSelectedInBuild())
            return true;
    return false;
}

void GazzelSubscription::markBuilt()
{
    for (const auto& item : items_)
        item->setSelectedInBuild(item->isSelected() && !item->isFailed());
}

} // namespace feedloom
