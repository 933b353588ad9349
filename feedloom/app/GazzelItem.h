// One section of a Gazzel subscription that the user may select: its
// schedule rules, its extracted data file and whether it is due.
#pragma once

#include "feedloom/app/Periodicity.h"
#include "feedloom/app/Validity.h"
#include "foundation/system/DateTime.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

class GazzelSubscription;

class GazzelItem final {
public:
    const foundation::String& title() const { return title_; }
    void setTitle(const foundation::String& title);
    // The title in the ANSI page, converted on first use.
    const foundation::String& ansiTitle();

    const foundation::String& name() const { return name_; }
    // An advertisement item ("advert_...", A-Z folded) becomes selected at
    // once; answers whether the item is regular.
    bool setName(const foundation::String& name);
    bool isRegular() const;

    bool isSelected() const { return selected_; }
    // Advertisement items stay selected.
    void setSelected(bool selected);
    bool isSelectedInBuild() const { return selectedInBuild_; }
    void setSelectedInBuild(bool selected) { selectedInBuild_ = selected; }
    bool isFailed() const { return failed_; }
    void setFailed(bool failed) { failed_ = failed; }
    int32_t pages() const { return pages_; }
    void setPages(int32_t pages) { pages_ = pages; }
    int32_t fileCount() const { return fileCount_; }
    void setFileCount(int32_t count) { fileCount_ = count; }

    GazzelSubscription* owner() const { return owner_; }
    int32_t number() const { return number_; }
    void setOwner(GazzelSubscription* owner, int32_t number);

    // "{radix}.data{number}.xml".
    foundation::String dataFile() const;
    bool hasDataFile() const;
    // The data file's last write (UTC), 0 when there is none.
    foundation::DateTime dataFileTime() const;

    // Each stores the text and answers whether it parses.
    bool setPeriodicity(const foundation::String& text);
    foundation::String periodicityText() const { return periodicityText_; }
    const Periodicity& periodicity() const { return periodicity_; }
    bool setValidity(const foundation::String& text);
    foundation::String validityText() const { return validityText_; }
    const Validity& validity() const { return validity_; }

    // Selected, and without rules, without data, or past both the end of
    // its data's validity and the next publication after them.
    bool isDue() const;

private:
    foundation::String title_;
    foundation::String ansiTitle_;
    bool ansiTitleReady_ = false;
    foundation::String name_;
    bool selected_ = false;
    bool selectedInBuild_ = false;
    bool failed_ = false;
    int32_t pages_ = 0;
    int32_t fileCount_ = 0;
    foundation::String periodicityText_;
    Periodicity periodicity_;
    foundation::String validityText_;
    Validity validity_;
    GazzelSubscription* owner_ = nullptr;
    int32_t number_ = 0;
};

} // namespace feedloom
