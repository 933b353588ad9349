// A page slot whose display list a test writes item by item, shown in a
// test window with the test font and painted by a real painter, so that
// the runs get their places on the screen.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/tests/support/TestFontTable.h"
#include "foundation/tests/support/TestWindow.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

// Builds a page by hand for painting tests. The item methods append to the slot's display list in
// call order and share one running position, so each item starts where the previous one ended. A
// test adds its items, calls end() to close the list, then paint() to draw it into the test
// window, and reads the result through pixel() or snapshot(). Appends are checked with
// EXPECT_TRUE, so a refused item marks the test as failed without stopping it.
class HandBuiltPage {
public:
    static constexpr int WIDTH = 320, HEIGHT = 120;

    explicit HandBuiltPage(const char* windowClass) : window(windowClass, WIDTH, HEIGHT)
    {
        canvas.setWindow(window.handle);
        painter.settings().pageColor = foundation::Color::rgb(255, 255, 255);
        painter.settings().textColor = foundation::Color::rgb(0, 0, 0);
        record.style.font = {16, 0, 0};
        // The slot holds a plain pointer to the record member, so the record has to stay at this
        // address while the slot uses it.
        slot.record = &record;
    }
    ~HandBuiltPage()
    {
        // Runs while every member is still alive: the list is emptied first, then the canvas lets
        // go of the window that is about to be destroyed.
        slot.clear();
        canvas.setWindow(nullptr);
    }
    // A copy's slot would still point to the first page's record, and its painter would be tied to
    // the wrong canvas.
    HandBuiltPage(const HandBuiltPage&) = delete;
    HandBuiltPage& operator=(const HandBuiltPage&) = delete;

    static foundation::ByteString bytes(const char* s) { return foundation::ByteString(s, uint32_t(std::strlen(s))); }
    static std::string str(const foundation::ByteString& b) { return std::string(b.view()); }

    engine::LineBox& line(int32_t x, int32_t y, int32_t width, int32_t height = 20)
    {
        engine::LineBox l;
        l.x = x;
        l.y = y;
        l.width = width;
        l.height = height;
        l.baseline = 16;
        l.alignment = 1;
        EXPECT_TRUE(slot.list.append(l, position++));
        // The item just appended is the last of its store, hence count - 1; the caller gets the
        // stored item, not the local one.
        return slot.list.record<engine::LineBox>(slot.list.storeCount(engine::ITEM_LINE_BOX) - 1);
    }
    // A run takes as many positions as it has bytes.
    engine::TextRun& run(const char* s)
    {
        engine::TextRun r;
        r.text = bytes(s);
        // The font must be set before measure(), which takes the run's measurements from the
        // canvas.
        canvas.setFont({16, 0, 1});
        r.measure(canvas);
        EXPECT_TRUE(slot.list.appendTextRun(r, position));
        // With position 5, the run "abc" is stored at 5 and the next item goes to 8.
        position += uint32_t(std::strlen(s));
        return slot.list.textRun(slot.list.storeCount(engine::ITEM_TEXT_RUN) - 1);
    }
    void control(uint32_t kind, uint32_t argument = 0)
    {
        engine::ControlItem c;
        c.kind = kind;
        c.argument = argument;
        EXPECT_TRUE(slot.list.append(c, position++));
    }
    // A table box shown shownWidth wide from its left edge; its key.
    uint32_t tableBox(const foundation::Rect& box, int32_t shownWidth)
    {
        engine::TableBox t;
        t.box = box;
        t.visible = {box.x, box.y, shownWidth, box.height};
        // Taken before the append advances position, so the key is the box's own position.
        const uint32_t key = position;
        EXPECT_TRUE(slot.list.append(t, position++));
        return key;
    }
    void space() { control(engine::CONTROL_SPACE, 8); }
    // Words of one line, each followed by a space.
    void words(std::initializer_list<const char*> list)
    {
        // From position 1, {"ab", "c"} puts runs at 1 and 4 and spaces at 3 and 5, leaving
        // position at 6.
        for (const char* w : list) {
            run(w);
            space();
        }
    }
    void style(uint8_t flags, foundation::Color background = foundation::Color{foundation::Color::NONE},
               foundation::Color text = foundation::Color{foundation::Color::NONE})
    {
        engine::StyleChange s;
        s.font = {16, flags, 0};
        s.background = background;
        s.textColor = text;
        EXPECT_TRUE(slot.list.appendStyle(s, position++));
    }
    engine::InlineObjectItem& object(const foundation::RefPtr<engine::EmbeddedObject>& o, uint8_t flags,
                                     foundation::Size size, int32_t alignment = 0)
    {
        engine::InlineObjectItem item;
        item.object = o;
        item.flags = flags;
        item.width = size.width;
        item.height = size.height;
        item.verticalAlignment = alignment;
        EXPECT_TRUE(slot.list.appendObject(item, position++));
        return slot.list.object(slot.list.storeCount(engine::ITEM_OBJECT) - 1);
    }
    // A null target appends a style without a link and returns a null pointer; otherwise the
    // caller shares the link object given to the style.
    foundation::RefPtr<foundation::LinkValue> linkStyle(const char* target)
    {
        engine::StyleChange s;
        s.font = {16, 0, 0};
        if (target) {
            s.link = foundation::RefPtr<foundation::LinkValue>(new foundation::LinkValue(foundation::LINK_TEXT, 0));
            s.link->target = bytes(target);
        }
        EXPECT_TRUE(slot.list.appendStyle(s, position++));
        return s.link;
    }
    void end()
    {
        control(engine::CONTROL_END_OF_CONTENT);
        // The end marker takes a position too: a marker at 9 gives an endPosition of 10.
        slot.list.endPosition = position;
    }
    bool paint(const engine::PageBackground& background = {})
    {
        const bool ok = painter.paintPage(slot, {0, 0, WIDTH, HEIGHT}, background);
        TestWindow::pump();
        return ok;
    }
    uint32_t pixel(int x, int y) const { return window.pixel(x, y); }
    std::vector<uint32_t> snapshot() const { return platform::testing::backBuffer(window.handle).pixels; }

    // The order of the members matters: the canvas takes the table, the painter the canvas and the
    // hotspots the painter, so each is built after what it uses and destroyed before it.
    TestWindow window;
    foundation::testing::TestFontTable table;
    foundation::Canvas canvas{&table};
    engine::PagePainter painter{canvas, engine::PaintSettings{}};
    engine::PageHotspots hotspots{painter};
    engine::PageRecord record;
    engine::PageSlot slot;
    uint32_t position = 1;
};

} // namespace testsupport
