// Copying and resetting compiled request steps.
#include "feedloom/core/XslRequestNode.h"

namespace feedloom {

XslRequestNode& XslRequestNode::operator=(const XslRequestNode& other)
{
    if (this == &other)
        return *this;
    axis = other.axis;
    kind = other.kind;
    subscript = other.subscript;
    name.assignFrom(other.name);
    inner = other.inner;
    right = other.right;
    next = other.next;
    firstNumber = other.firstNumber;
    secondNumber = other.secondNumber;
    subscriptRequest = other.subscriptRequest;
    loop = other.loop;
    modular = other.modular;
    return *this;
}

void XslRequestNode::reset()
{
    axis = XSL_AXIS_NONE;
    kind = XSL_STEP_NAME;
    subscript = XSL_SUB_NONE;
    name = foundation::String();
    inner = -1;
    right = -1;
    next = -1;
    subscriptRequest = -1;
    loop = -1;
    modular = 0;
}

} // namespace feedloom
