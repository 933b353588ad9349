// A layout owner that writes down what the engine told it, in order.
#pragma once

#include "reader/engine/layout/LayoutEngine.h"

#include <string>

namespace engine::testing {

class RecordingOwner final : public LayoutOwner {
public:
    void documentReady() override { calls += "ready "; }
    void pageChanged() override { calls += "changed "; }
    void pageChanging() override { calls += "changing "; }
    std::string calls;
};

} // namespace engine::testing
