// The process of the configuration kill tests: says "pid P", then writes a
// configuration of that many subscriptions over the file again and again,
// as the program does when they change, saying "wrote N" after each write,
// until it is killed.
#include "feedloom/app/FeedloomConfiguration.h"
#include "feedloom/app/GazzelSubscription.h"
#include "feedloom/core/Url.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

using namespace feedloom;

namespace {

foundation::String ansi(const std::string& text)
{
    foundation::String s;
    assignAnsi(s, text);
    s.selectAll();
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const foundation::String path = ansi(argv[1]);
    SubscriptionList list;
    for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
        auto s = std::make_unique<GazzelSubscription>();
        s->setTitle(ansi("Subscription number " + std::to_string(i)));
        s->setName(ansi("subscription_" + std::to_string(i)));
        s->setXmlExtraction(ansi("http://127.0.0.1/feeds/" + std::to_string(i) + "/extraction.gazzel"));
        list.push_back(std::move(s));
    }
    std::printf("pid %d\n", int(getpid()));
    FeedloomConfiguration writer;
    for (unsigned round = 1;; ++round) {
        if (!writer.writeFile(path, list, nullptr))
            return 3;
        std::printf("wrote %u\n", round);
        std::fflush(stdout);
    }
}
