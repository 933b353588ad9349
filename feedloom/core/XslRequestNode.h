// One step or operator of a compiled XSL request. Requests of a template
// live in one array of these nodes and refer to each other by index, so a
// compiled request is a small tree without pointers.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

// How the next step looks from this step's result.
enum : int32_t {
    XSL_AXIS_DESCENDANTS = 0, // "//"
    XSL_AXIS_CHILDREN = 1,    // "/"
    XSL_AXIS_NONE = 2,        // no slash followed
};

enum : int32_t {
    XSL_STEP_PARENT = 0,
    XSL_STEP_SELF = 1,
    XSL_STEP_ROOT = 2,
    XSL_STEP_ANY = 3,
    XSL_STEP_UNION = 4,
    XSL_STEP_NAME = 5,
    XSL_STEP_GROUP = 6, // a parenthesised request, or a step with a second subscript
};

enum : int32_t {
    XSL_SUB_INDEX = 0,
    XSL_SUB_RANDOM = 1,
    XSL_SUB_LOOP = 2,
    XSL_SUB_RANGE = 3,
    XSL_SUB_FROM = 4,
    XSL_SUB_UNUSED = 5,
    XSL_SUB_LAST = 6,
    XSL_SUB_ANY = 7,
    XSL_SUB_REQUEST = 8,
    XSL_SUB_NONE = 9,
};

// Request references: a root index, or one of these.
enum : int32_t {
    XSL_NO_REQUEST = -1,
    XSL_BAD_REQUEST = -2,
};

struct XslRequestNode {
    int32_t axis = XSL_AXIS_NONE;
    int32_t kind = XSL_STEP_NAME;
    int32_t subscript = XSL_SUB_NONE;
    foundation::String name;
    int32_t inner = -1; // group: enclosed request or subscripted step; union: left path
    int32_t right = -1; // union: right-hand request
    int32_t next = -1;  // following step of the path
    uint32_t firstNumber = 0;
    uint32_t secondNumber = 0;
    int32_t subscriptRequest = -1;
    int32_t loop = -1;
    uint8_t modular = 0; // written in braces: indexes wrap round the candidates

    XslRequestNode() = default;
    XslRequestNode(const XslRequestNode& other) { *this = other; }
    XslRequestNode& operator=(const XslRequestNode& other);
    // The initial values; the two numbers are left alone.
    void reset();
};

} // namespace feedloom
