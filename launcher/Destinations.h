// The handhelds a book can go to: one detector per kind of handheld, each
// asking whether that handheld's PC software is installed, and the list of
// those found, sorted by display name.
#pragma once

#include "foundation/palm/Destination.h"
#include "foundation/containers/Storage.h"

namespace launcher {

using foundation::Destination;
using foundation::detectQuilloxDesktop;

bool detectPalm(Destination& destination);
bool detectWindowsCe(Destination& destination);
bool detectCasio(Destination& destination);
bool detectPsion(Destination& destination);
bool detectNokia(Destination& destination);
bool detectPendra(Destination& destination);

// Empties list and fills it with the installed destinations, sorted by
// display name (A-Z case ignored; equal names in detection order). False
// only when memory runs out.
bool buildDestinations(foundation::Storage<Destination>& list);

// Sorts destinations by display name, stably. False when memory runs out.
bool sortDestinations(foundation::Storage<Destination>& list);

} // namespace launcher
