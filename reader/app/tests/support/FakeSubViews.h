// Elements that stand in for the picture viewer and the index view in
// tests of the reader view, and the factory that makes them.
#pragma once

#include "reader/app/view/ReaderView.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"

#include <memory>
#include <string>
#include <vector>

namespace readertest {

struct FakeElement : reader::IndexSubView {
    explicit FakeElement(std::string what) : what(std::move(what)) {}
    bool hitTest(const foundation::Point&) override { return true; }
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect&) override { return out = {}; }
    int32_t depth() override { return 0; }
    bool isCommandEnabled(int32_t command) override { return command == 39; }
    void doCommand(int32_t command) override { commands.push_back(command); }
    // An index keeps the entry it shows as its place.
    bool saveState(foundation::ByteStream& out) override
    {
        const uint32_t word = foundation::hostToBE32(entry);
        return !refuseSave && out.writeWords(&word, 1);
    }
    bool restoreState(foundation::ByteStream& in) override { return in.readWords(&entry, 1); }
    std::string what;
    std::vector<int32_t> commands; // given to doCommand
    uint32_t entry = 0;
    bool refuseSave = false;
};

// Makes fake elements and remembers what it was asked for.
struct FakeSubViews : reader::SubViewFactory {
    std::unique_ptr<foundation::WindowElement> createPicture(reader::FrameView&, engine::LibraryDocument&, int32_t n,
                                                             bool& loaded) override
    {
        loaded = n != 99;
        return n == 98 ? nullptr : std::make_unique<FakeElement>("picture " + std::to_string(n));
    }
    std::unique_ptr<reader::IndexSubView> createIndex(reader::FrameView&, engine::LibraryDocument&,
                                                      reader::IndexViewRequest& r) override
    {
        request = r;
        ++indexes;
        return std::make_unique<FakeElement>("index");
    }
    reader::IndexViewRequest request;
    int indexes = 0;
};

} // namespace readertest
