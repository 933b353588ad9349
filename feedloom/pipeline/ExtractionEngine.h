// The interpreter of one extraction template. The engine is the parser that
// holds the template; a walk over its nodes copies structure into output
// documents, runs the action words on the current page and queues requests.
// A request stops the walk of the part that needs its answer; the answer
// comes back through run with the stored context. Used on one thread only.
#pragma once

#include "feedloom/core/Url.h"
#include "feedloom/pipeline/FetchTask.h"
#include "feedloom/pipeline/RunContext.h"
#include "feedloom/pipeline/SiteUrlList.h"
#include "foundation/text/String.h"
#include "foundation/xml/XmlParser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace feedloom {

enum : int32_t {
    EXTRACTION_ERROR_MEMORY = 56,
    EXTRACTION_ERROR_LOAD = 57,
    EXTRACTION_ERROR_UNKNOWN = 58,
    EXTRACTION_ERROR_SELECTOR = 59,
    EXTRACTION_ERROR_NO_URL = 61,
    EXTRACTION_ERROR_NO_BEGIN = 62,
    EXTRACTION_ERROR_NO_END = 63,
    EXTRACTION_ERROR_NO_PAGE = 64,
    EXTRACTION_ERROR_NO_SET = 65,
    EXTRACTION_ERROR_FROM = 66,
    EXTRACTION_ERROR_MAX = 67,
    EXTRACTION_ERROR_URL = 68,
    EXTRACTION_ERROR_NESTED_SECTION = 69,
    EXTRACTION_ERROR_WRITE = 70,
    EXTRACTION_ERROR_OUTPUT = 71,

    EXTRACTION_WARNING_EMPTY_STACK = 4,
    EXTRACTION_WARNING_NO_ITERATION = 25,
    EXTRACTION_WARNING_UNUSED_PAGE = 26,
    EXTRACTION_WARNING_PAIRING = 29,
    EXTRACTION_WARNING_ABANDONED = 30,
    EXTRACTION_WARNING_UNKNOWN_ACTION = 31,
    EXTRACTION_WARNING_NO_ANCHOR = 32,
    EXTRACTION_WARNING_BUDGET = 33,
};

// Action codes in the order of the action words.
enum : int32_t {
    ACTION_FOLLOW = 0,
    ACTION_GET = 1,
    ACTION_INCLUDE = 2,
    ACTION_GOTO = 3,
    ACTION_GOTO_TOP = 4,
    ACTION_EXTRACT = 5,
    ACTION_EXTRACT_URL = 6,
    ACTION_SECTION = 7,
    ACTION_ITERATE = 8,
    ACTION_GOTO_SCOPE = 9,
    ACTION_IGNORE = 10,
    ACTION_WRITE = 11,
    ACTION_ERASE = 12,
    ACTION_DOWNLOAD_SITE = 13,
    ACTION_NONE = 14,
};

// One output document: entry 0 the main data, entries k + 1 the sections.
struct OutputDocument {
    std::unique_ptr<foundation::XmlParser> document; // null: not due, or written
    int32_t pending = 0;
    uint8_t empty = 0;
    uint8_t hasData = 0;
    uint8_t touched = 0;
    uint8_t isSection = 0;
    int32_t line = -1;
    int32_t context = -1;
};

// The byte range of the page within which the cursor actions look.
struct PageScope {
    int32_t start = 0;
    int32_t end = 0;
};

class ExtractionEngine : public foundation::XmlParser {
public:
    // What one template run (every page of a subscription's update, from
    // the first walk to the last resumed one) may spend: passes of all its
    // iterations and requests. Counting per run of the walk would start
    // again on every fetched page, so follows nested in iterations would
    // multiply. When the passes are spent, each open iteration ends at its
    // next pass end keeping its output; when the requests are, no more go
    // out. Either records warning 33 once per template run.
    static constexpr int32_t DEFAULT_PASS_BUDGET = 100000;
    // An iterate's "from" and "max" beyond this many passes read as this
    // many: no run gets there, and the pass arithmetic stays in range.
    static constexpr int32_t ITERATION_COUNT_LIMIT = 1 << 30;
    static constexpr int32_t DEFAULT_REQUEST_BUDGET = 10000;
    // And the output it may make, in bytes of copied and extracted nodes:
    // a template that copies a deep tree on every pass would otherwise hold
    // gigabytes before the passes are spent. Past it nothing more is added,
    // the open iterations end at their next pass end keeping what they
    // made, and error 71 is recorded once per template run.
    static constexpr uint64_t OUTPUT_BYTE_LIMIT = uint64_t(32) << 20;

    ExtractionEngine();
    ~ExtractionEngine() override;

    bool loadTemplate(const foundation::String& path);
    void setRadix(const foundation::String& radix) { radix_.assignFrom(radix); }
    void setDueFlags(const std::vector<uint8_t>& row) { dueFlags_ = row; }
    // Requests may name file: addresses only for a local subscription.
    void setLocalFilesAllowed(bool allowed) { localFiles_ = allowed; }
    // The template run's budgets (a setting; values below 1 count as 1).
    void setBudget(int32_t passes, int32_t requests);
    int32_t passesUsed() const { return passesUsed_; }
    int32_t requestsUsed() const { return requestsUsed_; }
    uint64_t outputBytes() const { return outputBytes_; }

    void run(RequestQueue* queue, foundation::String& page, RunContext context, const foundation::String& baseUrl);
    void writeData();
    bool isFinished() const;
    void addPending(int32_t document);
    void releasePending(int32_t document);
    void reset();
    bool queuePicture(RequestQueue* queue, int32_t slot, int32_t document, const foundation::String& url,
                      const foundation::String& fileName);

    int32_t scopeOf(int32_t node);
    bool parameterText(int32_t node, const char* name, foundation::String& out);

    // Page actions; each answers TRUE ON FAILURE.
    bool gotoMarker(foundation::String& page, const PageScope& scope, const RunContext& context);
    void gotoTop(foundation::String& page, PageScope& scope);
    bool gotoScope(foundation::String& page, PageScope& scope, const RunContext& context);
    bool erase(foundation::String& page, const PageScope& scope, const RunContext& context);
    bool extract(foundation::String& page, const PageScope& scope, const RunContext& context, RequestQueue* queue,
                 UrlRef& base, foundation::String& noTagsText);
    void applyHtmlFilter(bool pictures, bool tables, bool fonts, bool dropCaps, foundation::String& page,
                         const RunContext& context, RequestQueue* queue, UrlRef& base, foundation::String& pattern);
    bool extractUrl(foundation::String& page, const PageScope& scope, const RunContext& context,
                    foundation::String& url);
    void findAnchor(foundation::String& page, const foundation::String& anchor);

    // Site downloads (SiteDownload.cpp). A site download stops asking after
    // this many addresses of one Gazzel (warning 33).
    static constexpr uint32_t SITE_ADDRESS_LIMIT = 2000;
    void downloadSite(RequestQueue* queue, const RunContext& context, bool urlExtracted, UrlRef& base);
    // The number of the address's anchor, -1 when it is not followed; a
    // new address is requested.
    int32_t queueSitePage(RequestQueue* queue, UrlRef& ref, const RunContext& context, int32_t parent, int32_t kind,
                          int32_t levels, int32_t filterFlags);
    void processSitePage(RequestQueue* queue, foundation::String& page, FetchTask& task,
                         const foundation::String& baseUrl, int32_t filterFlags);
    SiteUrlList& siteUrls() { return siteUrls_; }

    uint32_t outputCount() const { return uint32_t(outputs_.size()); }
    OutputDocument* output(uint32_t index) { return index < outputs_.size() ? &outputs_[index] : nullptr; }
    bool started() const { return started_; }
    bool reported() const { return reported_; }
    void setStarted() { started_ = true; }
    void setReported() { reported_ = true; }

    // True when the name may be a saved file's name: no separators, not "." or "..".
    static bool isBareFileName(const foundation::String& name);

private:
    struct Run;
    friend struct Run;
    struct MarkerPair {
        int32_t beginStart = 0, beginEnd = 0, endStart = 0, endEnd = 0;
    };

    // "begin" then "end" searched from the cursor, each counting only when
    // its first byte is not beyond limit; errors 62 and 63 when missing.
    // False (the page's position put back) when the pair is not found.
    bool findMarkerPair(foundation::String& page, int32_t node, int32_t limit, MarkerPair& found);
    void newMainDocument();
    void recordAt(int32_t node, bool warning, int32_t code);
    bool caseSensitive(int32_t node);
    bool lastUrlSlot(int32_t node, bool create, int32_t& slot);
    // A request of the template run, or false (warning 33 once per run)
    // when its budget is spent.
    bool takeRequest(int32_t node);
    bool passesSpent() const { return passesUsed_ >= passBudget_; }
    // Counts bytes of new output against the limit at node; false (and
    // nothing to be added) once it is reached.
    bool takeOutput(int32_t node, uint64_t bytes);
    void noteBudgetEnd(int32_t node);
    void startTemplateRun();
    // Whether node lies strictly below ancestor, in constant time: a
    // template's nodes are numbered in document order, so a subtree is the
    // run of numbers up to its last descendant.
    bool isBelow(int32_t node, int32_t ancestor);
    void indexSubtrees();
    // The scratch parser of the page actions' tag reads.
    foundation::XmlParser& tagScanner();

    std::vector<OutputDocument> outputs_;
    foundation::String radix_;
    std::vector<uint8_t> dueFlags_;
    std::vector<foundation::String> lastUrls_;
    std::unique_ptr<foundation::XmlParser> tagScanner_;
    std::unique_ptr<foundation::XmlParser> sitePageParser_;
    SiteUrlList siteUrls_;
    bool started_ = false;
    bool reported_ = false;
    bool localFiles_ = false;
    int32_t passBudget_ = DEFAULT_PASS_BUDGET;
    int32_t requestBudget_ = DEFAULT_REQUEST_BUDGET;
    int32_t passesUsed_ = 0;
    int32_t requestsUsed_ = 0;
    bool budgetWarned_ = false;
    uint64_t outputBytes_ = 0;
    bool outputSpent_ = false;
    // Last descendant of each template node; empty when the numbering is not
    // in document order (then the parent chain is asked).
    std::vector<int32_t> subtreeEnd_;
    uint32_t indexedCount_ = 0;
    bool indexed_ = false; // cleared whenever a template is loaded or dropped
    bool preOrder_ = false;
};

} // namespace feedloom
