// Scripted answers for the dialogs a test runs through the responder: a
// button pressed after inputs typed, picked or ticked, as the user would.
#pragma once

#include "platform/DialogTesting.h"

#include <string>
#include <utility>
#include <vector>

namespace platformtest {

inline platform::testing::ScriptedAnswer press(int32_t button, std::vector<platform::testing::ControlInput> inputs = {})
{
    platform::testing::ScriptedAnswer a;
    a.result = button;
    a.inputs = std::move(inputs);
    return a;
}

inline platform::testing::ControlInput typed(int32_t id, const std::string& text)
{
    platform::testing::ControlInput in;
    in.id = id;
    in.action = platform::testing::ControlInput::SetText;
    in.text = text;
    return in;
}

inline platform::testing::ControlInput picked(int32_t id, int32_t index)
{
    platform::testing::ControlInput in;
    in.id = id;
    in.action = platform::testing::ControlInput::Select;
    in.index = index;
    return in;
}

inline platform::testing::ControlInput ticked(int32_t id, bool on = true)
{
    platform::testing::ControlInput in;
    in.id = id;
    in.action = platform::testing::ControlInput::Check;
    in.on = on;
    return in;
}

} // namespace platformtest
