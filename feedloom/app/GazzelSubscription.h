// A Gazzel subscription: a news source published as one book. It owns its
// items and knows where its files lie: "{data folder}/{name}/{name}" plus
// ".gazzel", ".xsl", ".prc" and each item's ".data{n}.xml".
#pragma once

#include "feedloom/app/GazzelItem.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace feedloom {

class GazzelCatalogue;

class GazzelSubscription final {
public:
    const foundation::String& title() const { return title_; }
    void setTitle(const foundation::String& title);
    const foundation::String& ansiTitle();

    const foundation::String& name() const { return name_; }
    void setName(const foundation::String& name);

    // Template addresses, kept in the ANSI page.
    const foundation::String& xmlExtraction() const { return xmlExtraction_; }
    const foundation::String& xslRendering() const { return xslRendering_; }
    const foundation::String& xmlProxy() const { return xmlProxy_; }
    void setXmlExtraction(const foundation::String& address);
    void setXslRendering(const foundation::String& address);
    void setXmlProxy(const foundation::String& address);

    bool isOneshot() const { return oneshot_; }
    void setOneshot(bool oneshot) { oneshot_ = oneshot; }
    int32_t fileCount() const { return fileCount_; }
    void setFileCount(int32_t count) { fileCount_ = count; }
    int32_t fileSize() const { return fileSize_; }
    void setFileSize(int32_t size) { fileSize_ = size; }
    int32_t timePerFile() const { return timePerFile_; }
    void setTimePerFile(int32_t ms) { timePerFile_ = ms; }
    bool isFailed() const { return failed_; }
    void setFailed(bool failed) { failed_ = failed; }
    int32_t ownPages() const { return ownPages_; }
    void setOwnPages(int32_t pages) { ownPages_ = pages; }
    int32_t received() const { return received_; }
    void setReceived(int32_t received) { received_ = received; }
    // The handle of the subscription's entry in the window's tree, 0 when new.
    int32_t stateWord() const { return stateWord_; }
    void setStateWord(int32_t value) { stateWord_ = value; }

    // Takes the item and numbers it; false when the list could not grow.
    bool addItem(std::unique_ptr<GazzelItem> item);
    int32_t itemCount() const { return int32_t(items_.size()); }
    GazzelItem* item(int32_t index) const;

    GazzelCatalogue* catalogue() const { return catalogue_; }
    void setCatalogue(GazzelCatalogue* catalogue);

    // "{data folder}/{name}/{name}" with the data folder's separator; the
    // name in the ANSI page. Made once, again after the name or catalogue
    // changes.
    const foundation::String& radix() const;
    foundation::String gazzelPath() const;
    foundation::String xslPath() const;
    foundation::String prcPath() const;
    // "{data folder}/{name}".
    foundation::String folder() const;
    bool createFolder() const;
    // Deletes the subscription's folder with its contents, then forgets
    // which items were built, so the next update builds the book again. A
    // subscription without a valid name has no folder of its own: nothing
    // is deleted then (never the data folder or anything above it).
    void deleteData();

    bool hasSelectedRegularItem() const;
    // Some item's selection differs from the one of the last built book.
    bool selectionChanged() const;
    // After a book was built: each item was in it when selected and not failed.
    void markBuilt();

private:
    foundation::String withSuffix(const char* suffix) const;

    foundation::String title_;
    foundation::String ansiTitle_;
    bool ansiTitleReady_ = false;
    foundation::String name_;
    mutable foundation::String radix_;
    mutable bool radixReady_ = false;
    foundation::String xmlExtraction_;
    foundation::String xslRendering_;
    foundation::String xmlProxy_;
    bool oneshot_ = false;
    int32_t fileCount_ = 0;
    int32_t fileSize_ = 0;
    int32_t timePerFile_ = 0;
    bool failed_ = false;
    int32_t ownPages_ = 0;
    int32_t received_ = 0;
    int32_t stateWord_ = 0;
    std::vector<std::unique_ptr<GazzelItem>> items_;
    GazzelCatalogue* catalogue_ = nullptr;
};

} // namespace feedloom
