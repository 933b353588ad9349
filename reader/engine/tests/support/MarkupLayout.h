// A mark-up text laid out by a given engine: the parser over it (tables
// need no INLINE), a recording owner, a view of the given size without
// margins at font size 20, measured on the canvas when one is given; the
// engine is started.
#pragma once

#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/layout/LayoutEngine.h"

#include "support/InMemorySource.h"
#include "support/RecordingOwner.h"

#include <gtest/gtest.h>

#include <string>

namespace engine::testing {

struct MarkupLayout {
    MarkupLayout(LayoutEngine& e, const std::string& markup, foundation::Canvas* canvas = nullptr,
                 int32_t width = 600, int32_t height = 400)
        : engine(e), source(markup)
    {
        parser.attach(&source, 0);
        parser.setTablesRequireInline(false);
        engine.attachTokenSource(&parser);
        if (canvas)
            engine.setCanvas(canvas);
        engine.setOwner(&owner);
        engine.setViewRect({0, 0, width, height});
        engine.setColumnCount(1);
        engine.setMargins(0, 0, 0, 0, true);
        ViewSettings settings;
        settings.fontSize = 20;
        engine.applyViewSettings(settings);
        EXPECT_TRUE(engine.start());
    }
    ~MarkupLayout() { parser.releaseToken(); }
    MarkupLayout(const MarkupLayout&) = delete;
    MarkupLayout& operator=(const MarkupLayout&) = delete;

    LayoutEngine& engine;
    InMemorySource source;
    MarkupParser parser;
    RecordingOwner owner;
};

} // namespace engine::testing
