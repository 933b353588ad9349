// The extraction of one update: a queue of Gazzels worked on three at a
// time, each by its own engine, every web request a FetchTask on a thread
// of its own (three at a time per engine), the answers fed back into the
// engines, the data files written as their documents complete, and the
// progress reported through a callback on the thread that runs it.
#pragma once

#include "feedloom/core/ThreadManager.h"
#include "feedloom/pipeline/ExtractionEngine.h"
#include "feedloom/pipeline/FetchTask.h"
#include "feedloom/pipeline/PictureEntry.h"
#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace feedloom {

class WebConnector;

enum : int32_t {
    EXTRACTOR_ERROR_WRITE = 73,
    EXTRACTOR_ERROR_PICTURE_WRITE = 74,
    EXTRACTOR_ERROR_WAIT = 75,
    EXTRACTOR_ERROR_SCHEDULE = 76,
    EXTRACTOR_ERROR_OFFLINE = 77,
    EXTRACTOR_ERROR_MEMORY = 78,
    EXTRACTOR_ERROR_TEMPLATE = 79,
    EXTRACTOR_ERROR_RUN = 80,
    EXTRACTOR_ERROR_FATAL = 81,
    EXTRACTOR_ERROR_PAGE = 82,
    EXTRACTOR_ERROR_NO_FILE_NAME = 83,
    EXTRACTOR_ERROR_INCLUDE = 84,
    EXTRACTOR_ERROR_UNKNOWN = 85,

    EXTRACTOR_WARNING_EMPTY_SECTION = 27,
    EXTRACTOR_WARNING_SECTION_NOT_RUN = 28,
    EXTRACTOR_WARNING_REQUEST = 35,
    EXTRACTOR_WARNING_ENCODING = 36,
    EXTRACTOR_WARNING_UNKNOWN_ENCODING = 37,
};

// Engine errors after which its walk cannot go on.
inline bool isFatalEngineError(int32_t code) { return code >= 55 && code <= 60; }

// Events of the callback.
enum : int32_t {
    EXTRACTOR_EVENT_DONE = 0,
    EXTRACTOR_EVENT_EXTRACTED = 1, // the pointer is the picture list
    EXTRACTOR_EVENT_STARTED = 2,
    EXTRACTOR_EVENT_REQUEST = 3,   // the argument is the output document
    EXTRACTOR_EVENT_ITEM_FAILED = 4, // the argument is the section number + 1
};

using ExtractorCallback = void (*)(void* user, int32_t callerValue, int32_t event, int32_t argument, void* pointer);

class Extractor : public ThreadManager, public RequestQueue {
public:
    static constexpr int32_t SLOTS = 3;
    static constexpr int32_t TASKS_PER_SLOT = 3;
    // Runs in which a task's thread could not start before it fails.
    static constexpr int32_t START_ATTEMPTS = 5;

    // connector null: no internet connection.
    Extractor(WebConnector* connector, ExtractorCallback callback, void* user);
    ~Extractor() override;

    // local: the subscription is a local one, whose requests may name
    // file: addresses.
    void addGazzel(const foundation::String& radix, const std::vector<uint8_t>& due, int32_t callerValue,
                   bool local = false);
    // The main loop: returns when every queued Gazzel is done (or the
    // waiting failed). Errors stay in this ErrorState.
    void extractAll();

    FetchTask* newFetchTask() override;
    void queueTask(FetchTask* task) override;
    void startPending() override { scheduleTasks(); }
    void scheduleTasks();
    void checkPageEncoding(int32_t slot, int32_t code, foundation::String& text);
    // Walks a page (or a skipped one) with local files allowed only when
    // the subscription is local and the page itself is a local file.
    void walkPage(FetchTask& task, foundation::String& page, const foundation::String& base);
    // The encoding of the slot's template: that of its first text.
    void templateEncoding(int32_t slot, int32_t& kind, int32_t& codePage);
    // A UTF-8 page in the single-byte template's code page; false when the
    // page is not UTF-8 or the template is not single-byte.
    bool convertUtf8Page(int32_t slot, const std::string& contentType, foundation::String& page);

    ExtractionEngine& engine(int32_t slot) { return *engines_[size_t(slot < 0 || slot >= SLOTS ? 0 : slot)]; }
    uint32_t gazzelCount() const { return uint32_t(radixes_.size()); }
    uint32_t createdTaskCount() const { return uint32_t(allTasks_.size()); }

private:
    enum class SlotState { Idle, StartFailed, Running, Reported };
    struct Slot {
        SlotState state = SlotState::Idle;
        int32_t gazzel = -1;
        // Its tasks not yet answered: a Gazzel is done only without any,
        // whatever its documents count.
        int32_t outstanding = 0;
    };

    void startGazzel(int32_t slot);
    // False when no slot has work left; progress tells whether anything
    // changed.
    bool checkCompletion(bool& progress);
    void reportExtracted(int32_t slot);
    void finishGazzel(int32_t slot, bool& work);
    void answer(FetchTask& task);
    void answerPage(FetchTask& task);
    void answerPicture(FetchTask& task);
    void answerInclude(FetchTask& task);
    // Fails the tasks whose thread could not start too often; true when
    // any could not start (retried or failed).
    bool failUnstartable();
    void failRequest(FetchTask& task);
    void notify(int32_t slot, int32_t event, int32_t argument, void* pointer);
    int32_t callerValueOf(int32_t slot) const;
    foundation::XmlParser& scratch();

    WebConnector* connector_;
    ExtractorCallback callback_;
    void* user_;
    std::vector<foundation::String> radixes_;
    std::vector<int32_t> callerValues_;
    std::vector<std::vector<uint8_t>> dueRows_;
    std::vector<uint8_t> localFlags_;
    // While a page fetched over the web is walked: what it names is never
    // a local file, whatever the subscription.
    bool walkingWebPage_ = false;
    std::unique_ptr<ExtractionEngine> engines_[SLOTS];
    Slot slots_[SLOTS];
    std::vector<std::unique_ptr<FetchTask>> allTasks_;
    foundation::Storage<PictureEntry> pictures_;
    std::unique_ptr<foundation::XmlParser> scratch_;
    int32_t nextGazzel_ = 0;
};

} // namespace feedloom
