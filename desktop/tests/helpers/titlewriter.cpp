// The process of the title file kill tests: says "pid P", then saves one
// title of that many content bytes into the title store again and again,
// saying "wrote N" after each save, until it is killed.
#include "desktop/TitleStore.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<uint8_t> content(size_t(std::atol(argv[1])));
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = uint8_t(i * 31 + 7);
    desktop::CQvb record;
    record.SetType(desktop::TITLE_TYPE_DATA);
    if (record.SetName("big") || record.SetFileName("big.qvb") || record.SetTitle("A big title"))
        return 3;
    record.SetContent(content);
    std::printf("pid %d\n", int(getpid()));
    desktop::CQvbFile store;
    for (unsigned round = 1;; ++round) {
        if (!store.SaveRecord(record))
            return 4;
        std::printf("wrote %u\n", round);
        std::fflush(stdout);
    }
}
