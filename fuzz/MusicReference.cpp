// "play_music" references as books write them: the file is the text before
// the first "#", and every number is a run of digits of the text after it,
// never negative.
#include "fuzz/support/FuzzSupport.h"
#include "reader/app/commands/ReaderController.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string file;
    std::vector<int32_t> numbers;
    const bool split = reader::splitMusicReference(text, file, numbers);
    const size_t hash = text.find('#');
    fuzzing::check(split == (hash != std::string_view::npos));
    if (!split)
        return 0;
    fuzzing::check(file == text.substr(0, hash));
    size_t runs = 0;
    bool inRun = false;
    for (char c : text.substr(hash + 1)) {
        const bool digit = c >= '0' && c <= '9';
        if (digit && !inRun)
            ++runs;
        if (digit)
            inRun = true;
        else if (c == ';' || c == ',')
            inRun = false;
    }
    fuzzing::check(numbers.size() == runs);
    for (int32_t n : numbers)
        fuzzing::check(n >= 0);
    return 0;
}
