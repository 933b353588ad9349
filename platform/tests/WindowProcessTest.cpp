// Windows of other processes: a peer program's window found by title, a
// path handed over with WM_COPYDATA, WM_CLOSE, private codes, posts, time
// limits, refused frames and peers of another user, and ending only an
// instance of the same program.
#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/system/Root.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WireFrame.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace platform;
using platform::ui::WindowService;
namespace fs = std::filesystem;

namespace {

const std::string kPeer = std::string(INKVALE_TEST_HELPER_DIR) + "/platform_WindowPeer";

class WindowProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device rd;
        title = "Peer " + std::to_string(rd());
        log = root / "peer.log";
    }
    void TearDown() override
    {
        if (peer.valid() && peer.wait(0) != 0) {
            kill(peer.pid(), SIGKILL);
            peer.wait(5000);
        }
    }

    HWND startPeer()
    {
        peer = startProcessOs(kPeer, {"serve", title, log});
        EXPECT_TRUE(peer.valid());
        for (int i = 0; i < 400; ++i) {
            if (HWND h = findWindow(nullptr, title.c_str()))
                return h;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return nullptr;
    }

    std::string logText() const
    {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Until the peer's log holds line (it writes as it handles messages).
    bool waitForLog(const std::string& line) const
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (logText().find(line) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    platformtest::TempRoot root {true};
    std::string title;
    std::string log;
    Process peer;
};

TEST_F(WindowProcessTest, SecondInstanceHandsOverAPathAndCloses)
{
    ASSERT_NE(startPeer(), nullptr);
    Process second = startProcessOs(kPeer, {"handoff", title, "/home/reader/My eBooks/m_tmp title.qvb"});
    ASSERT_TRUE(second.valid());
    ASSERT_EQ(second.wait(20000), 0u);
    uint32_t code = 99;
    second.exitCode(code);
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(peer.wait(20000), 0u) << "WM_CLOSE ended the first instance";
    peer.exitCode(code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(logText(), "ready\ncopydata 0 39 /home/reader/My eBooks/m_tmp title.qvb\nclose\nended\n");
}

TEST_F(WindowProcessTest, MessagesToAnotherProcess)
{
    HWND h = startPeer();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(isWindow(h));
    EXPECT_EQ(findWindow("inkvale peer", title.c_str()), h);
    EXPECT_EQ(findWindow("Another Class", title.c_str()), nullptr);
    uint32_t pid = 0;
    EXPECT_NE(getWindowThreadProcessId(h, &pid), 0u);
    EXPECT_EQ(static_cast<int>(pid), peer.pid());
    struct stat sock {};
    ASSERT_EQ(stat((runtimeDir() + "/win-" + std::to_string(pid) + ".sock").c_str(), &sock), 0);
    EXPECT_EQ(sock.st_mode & 0777, 0600u) << "the peer's socket is private";

    EXPECT_EQ(sendMessage(h, WM_USER + 7, 21, 0), 42);
    LRESULT r = 0;
    // A quick handler within a limit that a loaded machine cannot reach.
    EXPECT_TRUE(sendMessageTimeout(h, WM_USER + 7, 5, 0, SMTO_NORMAL, 20000, &r));
    EXPECT_EQ(r, 10);
    EXPECT_TRUE(postMessage(h, WM_USER + 9, 3, 0));
    EXPECT_TRUE(setWindowText(h, "Caf\xe9"));
    EXPECT_TRUE(setForegroundWindow(h));
    // Sent messages go before posted ones: wait until the peer has taken the
    // post, or the sends below (and the close) would overtake it.
    EXPECT_TRUE(waitForLog("posted 3\n"));

    // A handler that takes 4 s, far longer than the limit: the caller is
    // back before it ends.
    EXPECT_FALSE(sendMessageTimeout(h, WM_USER + 8, 0, 0, SMTO_NORMAL, 200, &r));
    EXPECT_EQ(getLastError(), WAIT_TIMEOUT_ERROR);
    EXPECT_EQ(logText().find("slow done\n"), std::string::npos) << "the caller waited for the handler";

    // Messages whose parameters are pointers of our own are refused.
    struct Case {
        UINT message;
        bool post;
    } refused[] = {{WM_GETTEXT, false}, {WM_CREATE, false}, {WM_GETMINMAXINFO, false}, {WM_DROPFILES, true},
        {WM_TIMER, true}, {WM_COPYDATA, true}, {WM_SETTEXT, true}};
    for (auto& c : refused) {
        SCOPED_TRACE(c.message);
        setLastError(0);
        bool ok = c.post ? postMessage(h, c.message, 1, 0x1000) : sendMessage(h, c.message, 1, 0x1000) != 0;
        EXPECT_FALSE(ok);
        EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    }
    COPYDATASTRUCT missing {0, 5, nullptr};
    EXPECT_EQ(sendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&missing)), 0);

    // Not the same program: the test may not end the peer.
    EXPECT_FALSE(terminateWindowProcess(h, 0));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

    sendMessage(h, WM_CLOSE, 0, 0);
    ASSERT_EQ(peer.wait(20000), 0u);
    std::string text = logText();
    EXPECT_NE(text.find("posted 3\n"), std::string::npos);
    EXPECT_NE(text.find("settext Caf\xe9\n"), std::string::npos);
    // The window is gone with its process; its socket was removed.
    EXPECT_FALSE(isWindow(h));
    EXPECT_FALSE(postMessage(h, WM_USER, 0, 0));
    EXPECT_FALSE(fs::exists(runtimeDir() + "/win-" + std::to_string(pid) + ".sock"));
}

TEST_F(WindowProcessTest, ControlMessagesOfAnotherProcessAreRefused)
{
    HWND h = startPeer();
    ASSERT_NE(h, nullptr);
    HWND bar = reinterpret_cast<HWND>(static_cast<uintptr_t>(sendMessage(h, WM_USER + 10, 0, 0)));
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(isWindow(bar));
    // A pointer of ours means nothing there: the status bar would write
    // its text through it (or read it) in the peer.
    const LPARAM bogus = 0x10;
    for (UINT m : {SB_GETTEXT, SB_SETTEXT, SB_GETRECT, SB_SETPARTS, SB_GETTEXTLENGTH}) {
        SCOPED_TRACE(m);
        setLastError(0);
        EXPECT_EQ(sendMessage(bar, m, 0, bogus), 0);
        EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
        setLastError(0);
        EXPECT_FALSE(postMessage(bar, m, 0, bogus));
        EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    }
    // Plain messages still reach it, and the peer is alive.
    EXPECT_TRUE(setWindowText(bar, "ok"));
    EXPECT_EQ(sendMessage(h, WM_USER + 7, 21, 0), 42);
    sendMessage(h, WM_CLOSE, 0, 0);
    ASSERT_EQ(peer.wait(20000), 0u);
}

TEST_F(WindowProcessTest, OnlyTheSameProgramIsEnded)
{
    HWND h = startPeer();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(isSameProgram(static_cast<uint32_t>(peer.pid())));
    EXPECT_TRUE(isSameProgram(static_cast<uint32_t>(getpid())));
    Process killer = startProcessOs(kPeer, {"terminate", title});
    ASSERT_EQ(killer.wait(20000), 0u);
    uint32_t code = 99;
    killer.exitCode(code);
    EXPECT_EQ(code, 0u) << "an instance of the same program may end it";
    ASSERT_EQ(peer.wait(20000), 0u);
    peer.exitCode(code);
    EXPECT_EQ(code, 128u + SIGKILL);
}

TEST_F(WindowProcessTest, ProgramsEndCleanlyWithWindowsOpenWithTheirOwnApplicationOrQtStartedOnAThread)
{
    struct Case {
        const char* mode;
        const char* what;
    } cases[] = {{"leave-open", nullptr}, {"own-application", nullptr}, {"thread-first", "font"},
        {"thread-first", "window"}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + (c.what ? c.what : ""));
        std::vector<std::string> args {c.mode};
        if (c.what)
            args.push_back(c.what);
        Process p = startProcessOs(kPeer, args);
        ASSERT_TRUE(p.valid());
        ASSERT_EQ(p.wait(30000), 0u) << "it ends";
        uint32_t code = 99;
        p.exitCode(code);
        EXPECT_EQ(code, 0u);
    }
}

// A display number no X server listens on (no socket of that number in
// the file system or the abstract namespace).
std::string unusedDisplay()
{
    std::ifstream in("/proc/net/unix");
    std::stringstream all;
    all << in.rdbuf();
    std::random_device rd;
    for (;;) {
        int n = 500 + static_cast<int>(rd() % 400);
        std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
        if (!fs::exists(sock) && all.str().find(sock + "\n") == std::string::npos)
            return ":" + std::to_string(n);
    }
}

TEST_F(WindowProcessTest, ADisplayWithoutAServerFallsBackToOffscreen)
{
    std::string display = unusedDisplay();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("QT_QPA_PLATFORM=", 0) && v.rfind("DISPLAY=", 0) && v.rfind("WAYLAND_DISPLAY=", 0))
            env.push_back(v);
    }
    env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string errPath = root / "stderr.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = kPeer;
    std::vector<std::string> args {program, "thread-first", "window"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "inkvale: the display \"" + display + "\" cannot be reached; windows are drawn offscreen\n");
}

// Raw bytes to the peer's socket; true when it answered anything.
bool sendRaw(uint32_t pid, const std::vector<uint8_t>& bytes)
{
    std::string path = runtimeDir() + "/win-" + std::to_string(pid) + ".sock";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return false;
    }
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    close(fd);
    return n > 0;
}

TEST_F(WindowProcessTest, BadFramesFromAPeerAreRefused)
{
    using namespace platform::ui;
    HWND h = startPeer();
    ASSERT_NE(h, nullptr);
    uint32_t pid = static_cast<uint32_t>(peer.pid());

    Frame copy;
    copy.kind = FrameKind::Send;
    copy.hwnd = reinterpret_cast<uint64_t>(h);
    copy.message = WM_COPYDATA;
    copy.payloadKind = Payload::CopyData;
    copy.payload = {'/', 'x', 0};
    std::vector<uint8_t> good = encodeFrame(copy);
    ASSERT_TRUE(sendRaw(pid, good)) << "the well-formed frame is answered";

    auto patched = [&](size_t at, uint32_t v) {
        auto b = good;
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    size_t payloadLengthAt = kFrameHeaderSize + 8 + 4 + 8 + 8 + 4 + 1 + 8;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"oversized body", patched(4, kMaxBody + 1)},
        {"truncated body", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"payload longer than the frame", patched(payloadLengthAt, 1000)},
        {"payload shorter than the frame", patched(payloadLengthAt, 1)},
        {"huge payload length", patched(payloadLengthAt, 0xFFFFFFF0u)},
        {"wrong magic", patched(0, 0x12345678)},
        {"only a header", std::vector<uint8_t>(good.begin(), good.begin() + kFrameHeaderSize)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(sendRaw(pid, c.bytes));
    }
    // The peer still works and received only the good frame's data.
    EXPECT_EQ(sendMessage(h, WM_USER + 7, 4, 0), 8);
    sendMessage(h, WM_CLOSE, 0, 0);
    ASSERT_EQ(peer.wait(20000), 0u);
    EXPECT_EQ(logText(), "ready\ncopydata 0 3 /x\nclose\nended\n");
}

// A process of ours whose socket stops accepting (stopped, or its accept
// thread gone): the connections it does not take fill its queue.
TEST_F(WindowProcessTest, PeerThatStopsAcceptingCannotHoldTheCaller)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::string dir = runtimeDir();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        char path[sizeof(sockaddr_un::sun_path)];
        std::snprintf(path, sizeof path, "%s/win-%d.sock", dir.c_str(), static_cast<int>(getpid()));
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, path, sizeof path);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 0) != 0)
            _exit(1);
        (void)!write(ready[1], "r", 1);
        for (;;)
            pause(); // never accepts
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    std::promise<int> found;
    auto answer = found.get_future();
    std::thread searcher([&] {
        int n = 0;
        for (int i = 0; i < 4; ++i)
            n += findWindow(nullptr, "a title nobody has") != nullptr;
        found.set_value(n);
    });
    bool ended = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    kill(child, SIGKILL); // also frees a caller stuck in connect
    waitpid(child, nullptr, 0);
    searcher.join();
    EXPECT_TRUE(ended) << "the searches end although the peer never answers";
    EXPECT_EQ(answer.get(), 0);
}

// A process whose root changes after its first window: its later windows
// are found by a peer of the new root, which hands one a path and closes it.
TEST(WindowServiceRoot, AWindowMadeAfterTheRootChangedIsReachedFromTheNewRoot)
{
    static std::string received;
    received.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = +[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_COPYDATA) {
            const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(l);
            received.assign(static_cast<const char*>(cds->lpData), cds->cbData ? cds->cbData - 1 : 0);
            return 1;
        }
        return defWindowProc(h, m, w, l);
    };
    wc.lpszClassName = "Moved Root";
    registerClass(wc);
    {
        platformtest::TempRoot first {true};
        HWND earlier = createWindowEx(0, "Moved Root", "earlier", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0,
            nullptr, nullptr);
        ASSERT_NE(earlier, nullptr);
        destroyWindow(earlier);
    }
    platformtest::TempRoot second {true};
    const std::string title = "Moved root " + std::to_string(std::random_device {}());
    HWND later = createWindowEx(0, "Moved Root", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, 0,
        nullptr, nullptr);
    ASSERT_NE(later, nullptr);
    Process peer = startProcessOs(kPeer, {"handoff", title, "/books/one.qvb"});
    ASSERT_TRUE(peer.valid());
    // The peer's calls are served on this thread, so it pumps until the peer ends.
    while (peer.wait(0) != WAIT_OBJECT_0) {
        MSG m;
        while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE))
            dispatchMessage(&m);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    uint32_t code = 99;
    peer.exitCode(code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(received, "/books/one.qvb");
    EXPECT_FALSE(isWindow(later)) << "closed by the peer";
}

// Every request a peer can make, handed to the service as it would be after
// parsing: no message number from WM_USER up reaches any control, whatever
// its parameters; a program window still gets its private codes. A control
// that took one of them with these parameters (pointers into nowhere) would
// crash the test.
TEST(WindowServiceRequests, NoMessageFromWmUserUpReachesAControl)
{
    using namespace platform::ui;
    platformtest::TempRoot root {true};
    const char* classes[] = {WC_STATIC, WC_BUTTON, WC_EDIT, WC_COMBOBOX, WC_LISTBOX, PROGRESS_CLASS, STATUSCLASSNAME,
        WC_TREEVIEW, WC_LISTVIEW, WC_TABCONTROL, TOOLBARCLASSNAME, TOOLTIPS_CLASS};
    constexpr size_t kControls = sizeof classes / sizeof classes[0];
    std::promise<std::vector<HWND>> made;
    std::thread owner([&] {
        WNDCLASS wc;
        wc.lpfnWndProc = +[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_DESTROY)
                postQuitMessage(0);
            return defWindowProc(h, m, w, l);
        };
        wc.lpszClassName = "Request Target";
        registerClass(wc);
        std::vector<HWND> w;
        w.push_back(createWindowEx(0, "Request Target", "target", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, 0, nullptr, nullptr));
        for (const char* c : classes)
            w.push_back(createWindowEx(0, c, "x", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, w[0], 0, nullptr, nullptr));
        made.set_value(w);
        MSG m;
        while (getMessage(&m, nullptr, 0, 0) > 0)
            dispatchMessage(&m);
    });
    std::vector<HWND> windows = made.get_future().get();
    for (HWND w : windows)
        ASSERT_NE(w, nullptr);

    std::vector<UINT> messages;
    for (UINT m = WM_USER; m < 0x1400; ++m)
        messages.push_back(m);
    for (UINT m : {0x2001u, 0x2005u, 0x8000u, 0x8001u, 0xC000u, 0xFFFFu})
        messages.push_back(m);
    size_t refused[kControls + 1] = {};
    for (size_t i = 0; i < windows.size(); ++i) {
        for (UINT m : messages) {
            for (FrameKind kind : {FrameKind::Send, FrameKind::Post}) {
                Frame f;
                f.kind = kind;
                f.hwnd = reinterpret_cast<uint64_t>(windows[i]);
                f.message = m;
                f.wParam = 0x10;
                f.lParam = 0x20;
                f.timeoutMs = 5000;
                Frame r = WindowService::handleRequest(f);
                refused[i] += r.status == ERROR_ACCESS_DENIED;
            }
        }
    }
    EXPECT_EQ(refused[0], 0u) << "the program window takes its private codes";
    for (size_t i = 1; i <= kControls; ++i) {
        SCOPED_TRACE(classes[i - 1]);
        EXPECT_EQ(refused[i], 2 * messages.size());
    }
    postMessage(windows[0], WM_CLOSE, 0, 0);
    owner.join();
}

TEST(WindowServicePeer, OnlyOurOwnUserIsServed)
{
    struct Case {
        const char* name;
        ucred peer;
        bool allowed;
    } cases[] = {
        {"same user", {1, geteuid(), getegid()}, true},
        {"same user, other group", {1, geteuid(), getegid() + 1}, true},
        {"other user", {1, geteuid() + 1, getegid()}, false},
        {"nobody", {1, 65534, 65534}, geteuid() == 65534},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowService::peerAllowed(c.peer), c.allowed);
    }
}

// A real connection from a child that switched to another user id.
TEST(WindowServicePeer, ConnectionOfAnotherUserIsClosedUnanswered)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("inkvale-peeruid-" + std::to_string(rd()));
    fs::create_directories(dir);
    chmod(dir.c_str(), 0777);
    std::string path = (dir / "s.sock").string();

    for (uid_t uid : {uid_t(0), uid_t(65534)}) {
        SCOPED_TRACE(uid);
        int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        chmod(path.c_str(), 0666);
        ASSERT_EQ(listen(lfd, 1), 0);
        platform::ui::Frame find;
        find.kind = platform::ui::FrameKind::Find;
        std::vector<uint8_t> bytes = platform::ui::encodeFrame(find);
        pid_t child = fork();
        if (child == 0) {
            if (uid && (setgid(uid) != 0 || setuid(uid) != 0))
                _exit(10);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                _exit(11);
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            char c;
            _exit(recv(fd, &c, 1, 0) > 0 ? 0 : 1); // 0: answered, 1: refused
        }
        int cfd = accept(lfd, nullptr, nullptr);
        EXPECT_EQ(WindowService::serveConnection(cfd), uid == 0);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), uid == 0 ? 0 : 1);
        close(lfd);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
