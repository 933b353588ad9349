// Runs an extraction template the way the scheduler does: a sink takes each
// request, answers it from fixture texts and resumes the engine with the
// stored context, then the data files are written. Pages are 1252 text.
#pragma once

#include "feedloom/pipeline/ExtractionEngine.h"
#include "feedloom/pipeline/FetchTask.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace feedloomtest {

class RequestSink : public feedloom::RequestQueue {
public:
    feedloom::FetchTask* newFetchTask() override;
    void queueTask(feedloom::FetchTask* task) override;

    bool refuseTasks = false;
    std::vector<std::unique_ptr<feedloom::FetchTask>> tasks;
    std::deque<feedloom::FetchTask*> queued;
    // Every request in order, as "kind url [save-as] [#anchor]".
    std::vector<std::string> log;
};

// A scratch folder for one test, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
foundation::String ansi(const std::string& text);

struct TemplateRun {
    // Answers by absolute address; addresses without one fail.
    std::map<std::string, std::string> pages;
    std::vector<uint8_t> due;
    TempFolder folder;
    feedloom::ExtractionEngine engine;
    RequestSink sink;
    // Loads "<folder>/t.gazzel", runs it and answers every request.
    void run(const std::string& templateText);
    // The radix "<folder>/t".
    std::string radix() const { return folder.file("t"); }
    std::string data(int32_t section = -1) const;
};

} // namespace feedloomtest
