// Scripted answers for the test responder: a button pressed after inputs
// typed into edits or boxes ticked, as the user would.
#pragma once

#include "platform/DialogTesting.h"

#include <string>
#include <utility>
#include <vector>

namespace feedloomtest {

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

inline platform::testing::ControlInput ticked(int32_t id)
{
    platform::testing::ControlInput in;
    in.id = id;
    in.action = platform::testing::ControlInput::Check;
    return in;
}

} // namespace feedloomtest
