/*
 * Drives the extraction engine from fixture texts. A run writes the template to the scratch
 * folder, starts the engine, then takes requests from the sink's queue one by one; a page resumes
 * the engine, which may queue more, and an included text is merged straight into the engine's
 * output tree. The sink owns the tasks while the queue holds bare pointers to them, so a task
 * outlives its turn in the queue. The data files are read back from the same folder afterwards.
 */
#include "support/TemplateRunner.h"

#include "foundation/xml/XmlParser.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace feedloomtest {

using feedloom::FetchTask;
using foundation::String;
using foundation::XmlParser;

FetchTask* RequestSink::newFetchTask()
{
    if (refuseTasks)
        return nullptr;
    // Each task has its own allocation, so the pointer handed out stays valid when the vector
    // grows.
    tasks.push_back(std::make_unique<FetchTask>());
    return tasks.back().get();
}

void RequestSink::queueTask(FetchTask* task)
{
    std::string line = std::to_string(task->kind) + " " + feedloom::ansiBytes(task->url);
    if (task->kind == feedloom::FETCH_PICTURE)
        line += " [" + feedloom::ansiBytes(task->saveAs) + "]";
    if (!task->anchor.isEmpty())
        line += " #" + feedloom::ansiBytes(task->anchor);
    // The log keeps its lines for the test to compare, while run() empties the queue.
    log.push_back(line);
    queued.push_back(task);
}

TempFolder::TempFolder()
{
    // mkdtemp replaces the X characters in place, hence the writable string. If it fails, path_
    // stays empty and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "extractXXXXXX").string();
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports file system failures there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

bool fileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

String ansi(const std::string& text)
{
    String s;
    s.assignRaw(text.data(), uint32_t(text.size()), foundation::KIND_SINGLE_BYTE, 1252);
    // String operations act on the selected part, so the selection is set to cover the whole text.
    s.selectAll();
    return s;
}

namespace {

// What the scheduler does with an included file: its address and, in a
// section, its section number as attributes, then its top nodes without the
// declaration.
void applyInclude(feedloom::ExtractionEngine& engine, FetchTask& task, const std::string& body)
{
    feedloom::OutputDocument* out = engine.output(uint32_t(task.context.document));
    if (!out || !out->document)
        return;
    XmlParser& doc = *out->document;
    const int32_t at = task.context.outputParent;
    doc.addAttributeNode(at, ansi("incurl"));
    String url = ansi(feedloom::ansiBytes(task.url));
    doc.readAttributeValue(at, url, false);
    // Document 0 is the main output and gets no section number; document 1 is numbered "00" and
    // document 3 "02".
    if (task.context.document > 0) {
        doc.addAttributeNode(at, ansi("incsec"));
        String sec = ansi("0" + std::to_string(task.context.document - 1));
        doc.readAttributeValue(at, sec, false);
    }
    XmlParser included;
    String text = ansi(body);
    included.parse(text);
    bool seenElement = false;
    foundation::XmlNode& root = included.node(0);
    for (uint32_t i = 0; i < root.children.count(); ++i) {
        const int32_t child = *root.children.get(i);
        const int32_t kind = included.node(child).kind;
        // Only markup ahead of the first element is dropped. Other nodes ahead of it, such as
        // text, are copied and do not end the skipping.
        if (!seenElement && kind == foundation::XML_MARKUP)
            continue;
        if (kind == foundation::XML_ELEMENT || kind == foundation::XML_MARKUP)
            seenElement = true;
        const int32_t copy = doc.copySubtree(included, child);
        // A negative index means there is no copy to link. The parent index and the child list are
        // both set here, and hasData is raised only once something was really added.
        if (copy >= 0) {
            doc.node(copy).parent = at;
            doc.node(at).children.append(copy);
            out->hasData = 1;
        }
    }
}

} // namespace

void TemplateRun::run(const std::string& templateText)
{
    writeFileBytes(folder.file("t.gazzel"), templateText);
    engine.loadTemplate(ansi(folder.file("t.gazzel")));
    engine.setRadix(ansi(radix()));
    engine.setDueFlags(due);
    String empty;
    // The first pass has an empty page and address; the requests it queues feed the loop below.
    engine.run(&sink, empty, feedloom::RunContext{0, 0, -1, -1, -1, -1}, String());
    // Three hundred answers at most: a template that keeps asking is a fault.
    for (int turns = 0; !sink.queued.empty() && turns < 300; ++turns) {
        FetchTask* task = sink.queued.front();
        sink.queued.pop_front();
        const std::string url = feedloom::ansiBytes(task->url);
        const auto answer = pages.find(url);
        // Done for each request taken, answered or not, and before the engine resumes and can
        // queue new ones.
        engine.releasePending(task->context.document);
        if (answer != pages.end()) {
            // Other kinds, pictures among them, need no answer here: they show only in the sink's
            // log.
            if (task->kind == feedloom::FETCH_PAGE) {
                String page = ansi(answer->second);
                engine.findAnchor(page, task->anchor);
                engine.run(&sink, page, task->context, ansi(url));
            } else if (task->kind == feedloom::FETCH_INCLUDE) {
                applyInclude(engine, *task, answer->second);
            }
        }
        engine.writeData();
    }
    // Covers a template that queued nothing, for which the loop body never ran.
    engine.writeData();
}

std::string TemplateRun::data(int32_t section) const
{
    // Section 2 reads "t.data2.xml" and a negative section "t.data.xml". A missing file gives
    // "(none)", while an empty or all-whitespace one gives "(blank)", so a test can tell them
    // apart.
    const std::string path = section < 0 ? radix() + ".data.xml" : radix() + ".data" + std::to_string(section) + ".xml";
    if (!fileExists(path))
        return "(none)";
    const std::string bytes = readFileBytes(path);
    return bytes.find_first_not_of(" \r\n\t") == std::string::npos ? std::string("(blank)") : bytes;
}

} // namespace feedloomtest
