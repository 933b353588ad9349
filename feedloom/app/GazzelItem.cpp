/*
 * Holds the selection, title, schedule rules and data file location of one section, and decides
 * from them whether it is due. The file's path comes from the owner's radix and the item's number,
 * so setOwner has to run before the file can be found. Its existence and time are looked up on
 * disk at each call, not remembered.
 */
#include "feedloom/app/GazzelItem.h"

#include "feedloom/app/GazzelSubscription.h"
#include "feedloom/app/AnsiText.h"
#include "feedloom/core/Url.h"
#include "foundation/files/FilePath.h"
#include "platform/system/FileFind.h"

namespace feedloom {

using foundation::String;

namespace {

// A plain file of that name and its last-write time.
bool findFile(const String& path, uint64_t& written)
{
    platform::FileFinder finder;
    platform::FindData found;
    const bool exists = finder.first(foundation::toPathArg(path), found);
    finder.close();
    // A directory of that name counts as no data file.
    if (!exists || (found.attributes & platform::FILE_ATTRIBUTE_DIRECTORY))
        return false;
    written = found.lastWriteTime;
    return true;
}

} // namespace

void GazzelItem::setTitle(const String& title)
{
    title_.assignFrom(title);
    ansiTitleReady_ = false;
}

const String& GazzelItem::ansiTitle()
{
    if (!ansiTitleReady_) {
        assignAnsi(ansiTitle_, ansiBytes(title_));
        ansiTitleReady_ = true;
    }
    return ansiTitle_;
}

bool GazzelItem::setName(const String& name)
{
    name_.assignFrom(name);
    const bool regular = isRegular();
    // Set directly because setSelected ignores such items. "Advert_top" thus ends selected, with
    // false returned.
    if (!regular)
        selected_ = true;
    return regular;
}

bool GazzelItem::isRegular() const
{
    String name(name_);
    return !name.startsWithNoCase("advert_");
}

void GazzelItem::setSelected(bool selected)
{
    if (isRegular())
        selected_ = selected;
}

void GazzelItem::setOwner(GazzelSubscription* owner, int32_t number)
{
    owner_ = owner;
    number_ = number;
}

String GazzelItem::dataFile() const
{
    // With the radix "C:\F\data\news\news" and number 2 this is "C:\F\data\news\news.data2.xml".
    return ansiText((owner_ ? ansiBytes(owner_->radix()) : std::string()) + ".data" + std::to_string(number_) + ".xml");
}

foundation::DateTime GazzelItem::dataFileTime() const
{
    uint64_t written = 0;
    return findFile(dataFile(), written) ? foundation::DateTime::fromValue(written) : foundation::DateTime{};
}

bool GazzelItem::hasDataFile() const
{
    uint64_t written = 0;
    return findFile(dataFile(), written);
}

bool GazzelItem::setPeriodicity(const String& text)
{
    periodicityText_.assignFrom(text);
    return periodicity_.parse(periodicityText_);
}

bool GazzelItem::setValidity(const String& text)
{
    validityText_.assignFrom(text);
    return validity_.parse(validityText_);
}

bool GazzelItem::isDue() const
{
    if (!selected_)
        return false;
    if (!periodicity_.isValid() && !validity_.isValid())
        return true;
    // Asked before the time is used, since a missing file would yield the zero time.
    if (!hasDataFile())
        return true;
    const foundation::DateTime written = dataFileTime();
    const foundation::DateTime now = foundation::currentFileTime();
    // Both limits must lie strictly in the past. For data whose validity ends at 12:00 and whose
    // next publication is at 18:00, the item is not due at 13:00 or at 18:00 sharp, but is just
    // after.
    return validity_.endTime(written).compare(now) < 0 && periodicity_.nextTime(written).compare(now) < 0;
}

} // namespace feedloom
