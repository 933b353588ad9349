// The process of the store kill tests: opens a book's annotation store with
// its write-back, as the reader does, and adds annotations one after the
// other from its message loop until it is killed. It says "opened", the
// annotations found and its process id, and waits for a line, then "added N" after each annotation and "saved N" once a
// write-back has put annotations 1 to N in the file; "failing E" when the
// write-backs start failing with platform error E, "saved again" when one
// succeeds after that.
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/StoreWriteBack.h"
#include "platform/Message.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace foundation;

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    String book;
    book.assign(argv[1], uint32_t(std::strlen(argv[1])), CODE_PAGE_1252);
    AnnotationStore store;
    if (store.openOrCreate(book, "Book", 4, false))
        return 3;
    uint32_t added = 0;
    AnnotationCursor cursor;
    for (uint32_t u = store.firstAnnotation(0, 0xFFFFFFFF, cursor); u != RECORD_NONE; u = store.nextAnnotation(cursor))
        ++added;
    StoreWriteBack writeBack(store);
    writeBack.setListener([](bool failing, uint32_t error) {
        say(failing ? "failing " + std::to_string(error) : std::string("saved again"));
    });
    say("opened " + std::to_string(added) + " " + std::to_string(getpid()));
    std::string go;
    std::getline(std::cin, go);
    // A note a page long, so that a write-back takes a while and a kill
    // often lands in the middle of one.
    std::u16string note(400, u'n');
    uint32_t saved = added;
    for (uint32_t round = 0; round < 20000; ++round) {
        const uint32_t n = added + 1;
        const uint32_t u = store.addAnnotation(n * 10, n * 10 + 5, n * 10, 1, 0, ANNOTATION_NOTE);
        if (u == RECORD_NONE || store.setAnnotationText(u, note.data(), uint32_t(note.size())))
            return 4;
        added = n;
        say("added " + std::to_string(added));
        platform::MSG m;
        while (platform::peekMessage(&m, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(&m);
        if (!store.hasUnsavedChanges() && saved < added) {
            saved = added;
            say("saved " + std::to_string(saved));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}
