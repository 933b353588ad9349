// The responder's scripted answers, from the platform's test support.
#pragma once

#include "platform/tests/support/DialogScript.h"

namespace feedloomtest {

using platformtest::picked;
using platformtest::press;
using platformtest::ticked;
using platformtest::typed;

} // namespace feedloomtest
