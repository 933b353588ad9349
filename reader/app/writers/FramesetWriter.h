// The frame records of a generated page book: the section table (FDST) that
// cuts the text into sections, the frame trees (FLIS) and the frame map from
// text positions to trees and the section of each leaf (FCIS), written in the
// layout the engine's frame reader takes back from a version-4 book header.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <vector>

namespace foundation {
class PalmDatabase;
}

namespace reader {

enum : uint16_t {
    FRAME_UNIT_PERCENT = 0,
    FRAME_UNIT_PIXELS = 1,
    FRAME_UNIT_SCALED = 2,
    FRAME_UNIT_SHARE = 3,
};

// A node of a frame tree; copies are deep.
struct FrameNode {
    uint16_t unit = FRAME_UNIT_PERCENT;
    uint32_t size = 0;
    // 0 lays the children out in rows (flag 0x0040); any other value in columns.
    int32_t orientation = 1;
    foundation::String name;
    // Bits 0 and 6 are the writer's: they are set from the children and the
    // orientation.
    uint16_t flags = 0;
    // The section a leaf shows.
    int32_t frameId = 0;
    std::vector<FrameNode> children;

    // At index (-1 for the end); false when index lies beyond the children.
    bool addChild(const FrameNode& child, int32_t index = -1);
};

// Where write put the records, for the book header.
struct FrameRecordNumbers {
    uint32_t firstFrameMap = 0xFFFF;
    uint32_t frameMapCount = 0;
    uint32_t firstFrameset = 0xFFFF;
    uint32_t framesetCount = 0;
    uint32_t firstSectionTable = 0xFFFF;
    uint32_t sectionTableCount = 0;
    uint32_t sectionCount = 0;
};

class FramesetWriter {
public:
    // The largest record the writer makes.
    static constexpr uint32_t RECORD_LIMIT = 62000;

    FramesetWriter() = default;
    ~FramesetWriter() = default;
    FramesetWriter(const FramesetWriter&) = delete;
    FramesetWriter& operator=(const FramesetWriter&) = delete;

    void setCodePage(int32_t codePage) { codePage_ = codePage; }
    // The end of section 0.
    void setFrameTextLength(uint32_t length) { frameTextLength_ = length; }
    void setTotalTextLength(uint32_t length) { totalTextLength_ = length; }

    // A deep copy of root in force from text position key on; false when key
    // lies below the last frameset's key.
    bool addFrameset(const FrameNode& root, uint32_t key);
    // Sections between the last one set and index are left unset.
    bool setSection(uint32_t index, uint32_t start, uint32_t end);

    // Inserts the FDST, FLIS and FCIS records from record firstFree on and
    // reports where they went. False on any failure; records already added
    // stay in the database.
    bool write(foundation::PalmDatabase& database, uint32_t firstFree, FrameRecordNumbers& out);

    uint32_t framesetCount() const { return uint32_t(framesets_.size()); }

private:
    struct Frameset {
        uint32_t key;
        FrameNode root;
    };
    struct Section {
        uint32_t start;
        uint32_t end;
    };

    bool writeSections(foundation::PalmDatabase& database, uint32_t& next, FrameRecordNumbers& out);
    bool validTree(const FrameNode& node, bool isRoot) const;

    int32_t codePage_ = 1252;
    uint32_t frameTextLength_ = 0;
    uint32_t totalTextLength_ = 0;
    std::vector<Frameset> framesets_;
    std::vector<Section> sections_;
};

} // namespace reader
