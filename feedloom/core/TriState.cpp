/*
 * Turns the setting into its word and back; reading a word that is neither yes nor no resets the
 * value to unknown.
 */
#include "feedloom/core/TriState.h"

namespace feedloom {

void TriState::toText(foundation::String& out) const
{
    out = foundation::String::fromCString(value == YES ? "yes" : value == NO ? "no" : "unknown");
}

int32_t TriState::fromText(const foundation::String& text)
{
    foundation::String word(text);
    value = word.equalsNoCase("yes") ? YES : word.equalsNoCase("no") ? NO : UNKNOWN;
    return value;
}

} // namespace feedloom
