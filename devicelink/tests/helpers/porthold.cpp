// Holds a serial device open, as another program would: porthold DEVICE
// READY STOP. READY is written once the port is held; STOP ends it.
#include "platform/io/Serial.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    auto line = platform::SerialLine::openDevice(argv[1]);
    if (!line)
        return 1;
    std::ofstream(argv[2]) << "held\n";
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!std::filesystem::exists(argv[3]) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}
