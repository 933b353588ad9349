// The byte-order helpers under foundation's names (they live in the platform
// layer, whose file formats need them too).
#pragma once

#include "platform/system/ByteOrder.h"

namespace foundation {

using platform::be32ToHost;
using platform::hostToBE32;
using platform::readU16BE;
using platform::readU16LE;
using platform::readU24LE;
using platform::readU32BE;
using platform::readU32LE;
using platform::writeU16BE;
using platform::writeU16LE;
using platform::writeU24LE;
using platform::writeU32BE;
using platform::writeU32LE;

} // namespace foundation
