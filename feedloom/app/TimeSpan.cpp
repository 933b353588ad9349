/*
 * Turns a unit word into its number and a number into seconds through one table, whose order must
 * match the TIME_UNIT constants.
 */
#include "feedloom/app/TimeSpan.h"

namespace feedloom {

namespace {

struct UnitWord {
    const char* word;
    int32_t seconds;
};

// Indexed by unit.
constexpr UnitWord UNITS[] = {
    {"", 0},
    {"second", 1},
    {"minute", 60},
    {"hour", 3600},
    {"day", 86400},
    {"week", 604800},
    {"month", 2626560},
    {"year", 31579200},
};

char16_t foldAscii(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Only the word is folded, so the table's names must be lower case. The final length test rejects
// "days" for "day".
bool sameWord(std::u16string_view word, const char* name)
{
    size_t i = 0;
    for (; name[i]; ++i)
        if (i >= word.size() || foldAscii(word[i]) != char16_t(name[i]))
            return false;
    return i == word.size();
}

} // namespace

int32_t parseTimeUnit(std::u16string_view word)
{
    for (int32_t unit = TIME_UNIT_SECOND; unit <= TIME_UNIT_YEAR; ++unit)
        if (sameWord(word, UNITS[unit].word))
            return unit;
    return TIME_UNIT_NONE;
}

int32_t secondsPerUnit(int32_t unit)
{
    // The range test keeps unknown numbers from indexing outside the table.
    return unit >= TIME_UNIT_SECOND && unit <= TIME_UNIT_YEAR ? UNITS[unit].seconds : 0;
}

} // namespace feedloom
