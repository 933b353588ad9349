// Messages through one shared-memory pipe between two processes, against a
// Unix socket pair carrying the same frames in the same run. The peer is
// this program started again (an environment variable tells it so): it
// reads frames, decodes each message, and answers one byte to an end frame.
// The "Ratio" benchmark times both in one iteration: pipe / socket.
// BM_PipeChannelMessages times whole messages through two pipe channels of
// this process against a socket pair whose reading thread decodes the same
// frames, in the same run: channel / socket.
#include "foundation/pipe/DuplexPipe.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/pipe/PipeFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace foundation;

constexpr const char* kPeerVariable = "INKVALE_BENCH_PIPE_PEER";
constexpr int kSocketFd = 3;
constexpr uint32_t kBytesPerBatch = 1u << 20;

bool readAll(int fd, uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool writeAll(int fd, const uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// The peer's loop over either carrier.
template <class Read, class Write>
int serveFrames(Read read, Write write)
{
    std::vector<uint8_t> body;
    uint8_t length[4];
    while (read(length, 4)) {
        const uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (uint32_t(length[3]) << 24);
        if (n == 0) {
            const uint8_t ack = 1;
            if (!write(&ack, 1))
                return 1;
            continue;
        }
        body.resize(n);
        if (!read(body.data(), n))
            return 1;
        PipeMessage* m = nullptr;
        if (decodePipeFrame(body.data(), n, m) != PipeFrameBody::Message)
            return 1;
        delete m;
    }
    return 0;
}

int runPeer(const std::string& how)
{
    if (how == "socket")
        return serveFrames([](uint8_t* p, uint32_t n) { return readAll(kSocketFd, p, n); },
                           [](const uint8_t* p, uint32_t n) { return writeAll(kSocketFd, p, n); });
    if (how.rfind("pipe:", 0) != 0)
        return 2;
    DuplexPipe pipe;
    if (!pipe.connectClient(how.substr(5).c_str(), 20000))
        return 2;
    return serveFrames([&](uint8_t* p, uint32_t n) { return pipe.read(p, int32_t(n)) == int32_t(n); },
                       [&](const uint8_t* p, uint32_t n) { return pipe.write(p, int32_t(n)) == int32_t(n); });
}

// Runs before the benchmarks register: the peer never reaches them.
const int peerRole = [] {
    if (const char* how = std::getenv(kPeerVariable))
        _exit(runPeer(how));
    return 0;
}();

pid_t spawnPeer(const std::string& how, int socketEnd)
{
    std::string variable = std::string(kPeerVariable) + "=" + how;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (socketEnd >= 0)
        posix_spawn_file_actions_adddup2(&fa, socketEnd, kSocketFd);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The folder of the named objects, removed at exit after everything using it.
class BenchRoot {
public:
    BenchRoot()
    {
        root_ = std::filesystem::temp_directory_path() / ("inkvale-bench-pipe-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_);
        setenv("INKVALE_ROOT", root_.c_str(), 1);
    }
    ~BenchRoot()
    {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

private:
    std::filesystem::path root_;
};

void useBenchRoot()
{
    static BenchRoot root;
}

class Peers {
public:
    Peers()
    {
        useBenchRoot();
        const std::string name = "bench-pipe";
        pipePeer_ = spawnPeer("pipe:" + name, -1);
        pipeReady_ = pipePeer_ > 0 && pipe_.createServer(name.c_str(), 20000, 32768);
        // Close-on-exec on both ends: the peer gets its end only as fd 3, so
        // closing ours is the end-of-file it exits on.
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            socketPeer_ = spawnPeer("socket", sv[1]);
            ::close(sv[1]);
            socket_ = sv[0];
        }
    }
    ~Peers()
    {
        pipe_.close();
        if (socket_ >= 0)
            ::close(socket_);
        for (pid_t p : {pipePeer_, socketPeer_})
            if (p > 0)
                waitpid(p, nullptr, 0);
    }

    bool ready() const { return pipeReady_ && socket_ >= 0; }

    bool throughPipe(const std::vector<uint8_t>& frame, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (pipe_.write(frame.data(), int32_t(frame.size())) != int32_t(frame.size()))
                return false;
        const uint8_t end[4] = {};
        uint8_t ack = 0;
        return pipe_.write(end, 4) == 4 && pipe_.read(&ack, 1) == 1;
    }

    bool throughSocket(const std::vector<uint8_t>& frame, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!writeAll(socket_, frame.data(), frame.size()))
                return false;
        const uint8_t end[4] = {};
        uint8_t ack = 0;
        return writeAll(socket_, end, 4) && readAll(socket_, &ack, 1);
    }

private:
    DuplexPipe pipe_;
    pid_t pipePeer_ = -1, socketPeer_ = -1;
    bool pipeReady_ = false;
    int socket_ = -1;
};

Peers& peers()
{
    static Peers p;
    return p;
}

// The frame of a text message whose whole frame is about size bytes.
std::vector<uint8_t> frameOfSize(uint32_t size)
{
    PipeTextMessage m;
    std::string text(size > 24 ? size - 24 : 1, 'x');
    m.text.assign(text.data(), uint32_t(text.size()), CODE_PAGE_1252);
    uint32_t n = 0;
    uint8_t* f = encodePipeFrame(m, n);
    std::vector<uint8_t> v(f, f + n);
    freeBytes(f);
    return v;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Runs body with the peers, the frame of the benchmark's size and how many
// frames make a batch; skips when the peers could not be started.
template <class Body>
void withBatch(benchmark::State& state, Body body)
{
    Peers& p = peers();
    if (!p.ready()) {
        state.SkipWithError("no peer");
        return;
    }
    const std::vector<uint8_t> frame = frameOfSize(uint32_t(state.range(0)));
    body(p, frame, std::max<uint32_t>(1, kBytesPerBatch / uint32_t(frame.size())));
}

template <bool Pipe>
void BM_Frames(benchmark::State& state)
{
    withBatch(state, [&](Peers& p, const std::vector<uint8_t>& frame, uint32_t count) {
        for (auto _ : state) {
            if (!(Pipe ? p.throughPipe(frame, count) : p.throughSocket(frame, count))) {
                state.SkipWithError("transfer failed");
                return;
            }
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * count);
        state.SetBytesProcessed(int64_t(state.iterations()) * count * int64_t(frame.size()));
    });
}
BENCHMARK_TEMPLATE(BM_Frames, true)->Name("BM_PipeFrames")->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Frames, false)->Name("BM_SocketFrames")->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

void BM_PipeVsSocketRatio(benchmark::State& state)
{
    withBatch(state, [&](Peers& p, const std::vector<uint8_t>& frame, uint32_t count) {
        double pipeTime = 0, socketTime = 0;
        for (auto _ : state) {
            auto t0 = std::chrono::steady_clock::now();
            const bool a = p.throughPipe(frame, count);
            pipeTime += seconds(t0);
            auto t1 = std::chrono::steady_clock::now();
            const bool b = p.throughSocket(frame, count);
            socketTime += seconds(t1);
            if (!a || !b) {
                state.SkipWithError("transfer failed");
                return;
            }
        }
        const double messages = double(state.iterations()) * count;
        state.counters["ratio"] = socketTime > 0 ? pipeTime / socketTime : 0;
        state.counters["pipe_msgs_per_s"] = pipeTime > 0 ? messages / pipeTime : 0;
        state.counters["pipe_MB_per_s"] = pipeTime > 0 ? messages * double(frame.size()) / pipeTime / 1e6 : 0;
    });
}
BENCHMARK(BM_PipeVsSocketRatio)->Arg(64)->Arg(4096)->Arg(65536)->UseRealTime();

// A server channel and a client channel of this process, and a socket pair
// whose far end a thread reads, decoding every frame and answering one byte
// to an end frame.
class ChannelPair {
public:
    ChannelPair()
    {
        useBenchRoot();
        ready_ = server_.start(serverOut_, serverIn_, "bench-channel", true, false, 20000)
                 && client_.start(clientOut_, clientIn_, "bench-channel", false, false, 20000);
        int sv[2];
        if (ready_ && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            socket_ = sv[0];
            far_ = sv[1];
            reader_ = std::thread([fd = far_] {
                serveFrames([fd](uint8_t* p, uint32_t n) { return readAll(fd, p, n); },
                            [fd](const uint8_t* p, uint32_t n) { return writeAll(fd, p, n); });
            });
        } else {
            ready_ = false;
        }
    }
    ~ChannelPair()
    {
        serverOut_.close();
        clientOut_.close();
        server_.stop();
        client_.stop();
        if (socket_ >= 0)
            ::shutdown(socket_, SHUT_WR);
        if (reader_.joinable())
            reader_.join();
        for (int fd : {socket_, far_})
            if (fd >= 0)
                ::close(fd);
    }

    bool ready() const { return ready_; }

    // count messages posted at the server end, taken at the client end.
    bool throughChannel(const std::string& text, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            if (!serverOut_.post(textMessage(text)))
                return false;
        Storage<PipeMessage*> got;
        uint32_t taken = 0;
        while (taken < count) {
            if (!clientIn_.takeAll(got))
                return false;
            for (uint32_t i = 0; i < got.count(); ++i)
                delete *got.get(i);
            taken += got.count();
            got.reset(0);
        }
        return taken == count;
    }

    // The same messages made, framed and written; the thread decodes them.
    bool throughSocket(const std::string& text, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            PipeMessage* m = textMessage(text);
            uint32_t n = 0;
            uint8_t* f = encodePipeFrame(*m, n);
            delete m;
            const bool ok = f && writeAll(socket_, f, n);
            freeBytes(f);
            if (!ok)
                return false;
        }
        const uint8_t end[4] = {};
        uint8_t ack = 0;
        return writeAll(socket_, end, 4) && readAll(socket_, &ack, 1);
    }

private:
    static PipeMessage* textMessage(const std::string& text)
    {
        auto* m = new PipeTextMessage;
        m->text.assign(text.data(), uint32_t(text.size()), CODE_PAGE_1252);
        return m;
    }

    MessageQueue serverOut_, serverIn_, clientOut_, clientIn_;
    PipeChannel server_, client_;
    int socket_ = -1, far_ = -1;
    std::thread reader_;
    bool ready_ = false;
};

ChannelPair& channelPair()
{
    static ChannelPair p;
    return p;
}

// range(0): text bytes of each message.
void BM_PipeChannelMessages(benchmark::State& state)
{
    ChannelPair& p = channelPair();
    if (!p.ready()) {
        state.SkipWithError("no channel");
        return;
    }
    const std::string text(size_t(state.range(0)), 'x');
    constexpr uint32_t count = 2000;
    double channelTime = 0, socketTime = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const bool a = p.throughChannel(text, count);
        channelTime += seconds(t0);
        auto t1 = std::chrono::steady_clock::now();
        const bool b = p.throughSocket(text, count);
        socketTime += seconds(t1);
        if (!a || !b) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    const double messages = double(state.iterations()) * count;
    state.counters["ratio"] = socketTime > 0 ? channelTime / socketTime : 0;
    state.counters["channel_msgs_per_s"] = channelTime > 0 ? messages / channelTime : 0;
    state.counters["socket_msgs_per_s"] = socketTime > 0 ? messages / socketTime : 0;
}
BENCHMARK(BM_PipeChannelMessages)->Arg(64)->Arg(4096)->UseRealTime();

} // namespace
