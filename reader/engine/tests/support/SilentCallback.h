// A library callback for tests that open documents and want no messages.
#pragma once

#include "reader/engine/LibraryCallback.h"

namespace engine::testing {

class SilentCallback final : public LibraryCallback {
public:
    void showError(int32_t) override {}
    void showBusyMessage(int32_t) override {}
    void hideBusyMessage() override {}
};

} // namespace engine::testing
