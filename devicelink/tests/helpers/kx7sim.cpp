// The simulated device as a program, for the tests of the library's
// callers: kx7sim SCRIPT READY STOP [SCALE [LOG]]. It writes the port path
// to READY once the line is up, answers from SCRIPT (see DeviceSimulator.h)
// until the file STOP appears, then writes the events it saw to LOG.
#include "../support/DeviceSimulator.h"

#include "devicelink/LinkClock.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: kx7sim SCRIPT READY STOP [SCALE [LOG]]\n";
        return 2;
    }
    if (argc > 4 && !devicelink::setTimeScale(std::atof(argv[4]))) {
        std::cerr << "kx7sim: bad scale\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    kx7test::DeviceScript script;
    std::string bad = kx7test::DeviceScript::parse(text.str(), &script);
    if (!bad.empty()) {
        std::cerr << "kx7sim: bad script line: " << bad << "\n";
        return 2;
    }
    kx7test::DeviceSimulator device(script);
    if (!device.ok())
        return 1;
    {
        std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream(tmp) << device.portPath() << "\n";
        std::filesystem::rename(tmp, argv[2]);
    }
    // A bounded life, so a forgotten device never outlives its test run.
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!std::filesystem::exists(argv[3]) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (argc > 5) {
        // The device's thread may not have taken in the last bytes the PC
        // sent before the stop file came.
        device.settle();
        std::ofstream log(argv[5]);
        for (auto& e : device.events())
            log << e << "\n";
    }
    return 0;
}
