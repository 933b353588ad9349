// Documents read tag by tag as the publisher reads them, with the style
// rules after each STYLE tag: every tag and rule stays within its limits and
// each read moves forward through the file.
#include "feedloom/pipeline/PublisherFiles.h"
#include "feedloom/pipeline/StyleSheet.h"
#include "feedloom/pipeline/TagReader.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <fstream>

// Writes the input to a scratch file, opens it through the publisher's file layer and pulls tags
// from it until the end is reported. One reader serves the whole document, and a style sheet read
// after a STYLE tag takes its rules from the same open file, so both share one file position. That
// position, kept from one turn to the next, shows that the loop makes progress.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The inner block closes the stream, so the bytes are flushed before the file is opened for
    // reading.
    const std::string& path = fuzzing::scratchPath(".htm");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    feedloom::PublisherFile file;
    if (!feedloom::openFile(file, path.c_str(), 1))
        return 0;
    feedloom::TagReader tag;
    // Starts below zero so that even a first position of 0 counts as progress.
    int64_t last = -1;
    for (;;) {
        int result = tag.nextTag(file);
        // Tested before the position: if the last tag of a 10-byte file ends at 10, a further read
        // cannot move past 10.
        if (result == feedloom::CHAR_END)
            break;
        int64_t position = feedloom::tellFile(file);
        fuzzing::check(position > last && position <= static_cast<int64_t>(size));
        last = position;
        // Other results get only the position check.
        if (result == 0) {
            fuzzing::check(tag.attributeCount() <= feedloom::TagReader::MAX_ATTRIBUTES);
            fuzzing::check(tag.text().size() <= feedloom::TagReader::MAX_TEXT + 2);
            fuzzing::check(tag.name().size() <= feedloom::TagReader::MAX_NAME);
            for (int i = 0; i < tag.attributeCount(); ++i)
                fuzzing::check(tag.attribute(i).value.size() <= feedloom::TagReader::MAX_VALUE);
            char out[16];
            tag.attributeValue("href", out, sizeof out);
            tag.rebuild(100);
            if (tag.isTag("STYLE")) {
                feedloom::StyleSheet sheet;
                sheet.read(file);
                fuzzing::check(sheet.rules().size() <= feedloom::StyleSheet::MAX_RULES);
                for (const feedloom::StyleRule& rule : sheet.rules()) {
                    fuzzing::check(rule.declarations.size() <= feedloom::StyleRule::MAX_DECLARATIONS);
                    fuzzing::check(rule.openingHtml.size() <= feedloom::StyleRule::MAX_TEXT);
                    fuzzing::check(rule.closingHtml.size() <= feedloom::StyleRule::MAX_TEXT);
                    fuzzing::check(rule.attributeText.size() <= feedloom::StyleRule::MAX_TEXT);
                    // Rules sharing a tag and class pass too, as any match will do.
                    fuzzing::check(sheet.findRule(rule.tagName, rule.className) != nullptr);
                }
                // The next tag is measured from where the rules ended.
                last = feedloom::tellFile(file);
            }
        }
    }
    return 0;
}
