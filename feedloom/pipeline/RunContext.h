// Where a template walk stopped: copied by value into every request and
// handed back with the answer, so the walk goes on at the node that asked,
// with the same output parent, last copy and output document.
#pragma once

#include <cstdint>

namespace feedloom {

struct RunContext {
    int32_t slot = -1;         // which of the scheduler's engines
    int32_t templateNode = -1; // the node whose request brought the page
    int32_t outputParent = -1; // where the next copy goes
    int32_t lastCopied = -1;   // template node copied last
    int32_t document = -1;     // output document index
    int32_t spare = -1;        // carried unchanged (site downloads keep a page index)

    bool operator==(const RunContext&) const = default;
};

} // namespace feedloom
