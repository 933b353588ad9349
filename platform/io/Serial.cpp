/*
 * Gives Windows-style serial calls on top of Linux terminal devices. A COM name becomes a port
 * number, then a device path, and openDevice turns that path into a locked, raw, non-blocking
 * descriptor owned by a SerialLine. The descriptor has to stay non-blocking, because read and
 * write take what the driver has at once and do their waiting in poll, against deadlines worked
 * out from the stored time-outs. PseudoSerial puts the same SerialLine class on the master side of
 * a pseudo-terminal and holds the peer side open. Failures are passed on as Windows error numbers
 * through the last error.
 */
#include "platform/io/Serial.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <optional>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// stat follows links, so a link whose target is gone counts as missing.
bool deviceExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// What a pseudo-terminal was given has reached its other side already, as
// bytes in a line's shift register have; a purge of the output must not
// take them back from the peer.
bool isPseudoTerminal(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

struct BaudEntry {
    uint32_t rate;
    speed_t code;
};

// Read in both directions: setState looks up the code for a rate and refuses a rate that is not
// here, getState looks up the rate for a code. The B constants are codes of the terminal interface
// and need not equal the rate.
constexpr BaudEntry BAUD_TABLE[] = {
    {110, B110}, {300, B300}, {600, B600}, {1200, B1200}, {2400, B2400}, {4800, B4800},
    {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Milliseconds left until a deadline, for poll; -1 without one.
int remainingMs(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline)
        return -1;
    // The cast cuts to whole milliseconds, so less than one millisecond left already counts as run
    // out. The upper clamp keeps a far deadline within poll's int; callers with a deadline loop
    // and ask again.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF));
}

std::optional<Clock::time_point> deadlineAfter(uint64_t ms)
{
    return Clock::now() + std::chrono::milliseconds(ms);
}

// Waits until the line can be read (true), the time runs out (false, no
// error) or the other side hung up (false, error set).
bool waitReadable(int fd, int timeoutMs, bool* hungUp)
{
    *hungUp = false;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // A hung-up line also reads as readable; what it still held was
        // taken before the wait.
        *hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return !*hungUp && (p.revents & POLLIN);
    }
}

} // namespace

// Strips one device prefix, then wants COM and a number without a leading zero. "//./com12" loses
// four characters, passes the letter test in lower case and gives 1, then 12; "COM05" and "COM51"
// give 0.
int serialPortNumberOf(std::string_view name)
{
    for (std::string_view prefix : {"//./", "\\\\.\\"}) {
        if (name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    // Three letters and one or two digits. This also bounds n to 99, so the sum below cannot
    // overflow, and makes the index accesses valid.
    if (name.size() < 4 || name.size() > 5)
        return 0;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M')
        return 0;
    int n = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    if (name[3] == '0' || n < 1 || n > SERIAL_PORT_COUNT)
        return 0;
    return n;
}

// For COM3 without a registry value the candidates are /dev/ttyS2 and then /dev/ttyUSB2. The last
// one is returned without a look at whether it exists, so a missing port shows up only when it is
// opened.
std::string serialDevicePath(int portNumber)
{
    if (portNumber < 1 || portNumber > SERIAL_PORT_COUNT)
        return {};
    RegistryKey key;
    if (RegistryKey(RegistryHive::CurrentUser).openKey(SERIAL_MAPPING_KEY, key) == 0) {
        // A value that is present but empty ends the search here; falling through to the default
        // devices would bring back a port that was mapped away.
        if (auto value = key.queryString("COM" + std::to_string(portNumber)))
            return value->empty() ? std::string() : PathArg(*value).os();
    }
    std::string serial = "/dev/ttyS" + std::to_string(portNumber - 1);
    if (deviceExists(serial))
        return serial;
    return "/dev/ttyUSB" + std::to_string(portNumber - 1);
}

std::unique_ptr<SerialLine> SerialLine::open(std::string_view name)
{
    int n = serialPortNumberOf(name);
    // A bad name and a port mapped to nothing both end as an empty path, and so as the same error.
    std::string path = n ? serialDevicePath(n) : std::string();
    if (path.empty()) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return openDevice(path);
}

std::unique_ptr<SerialLine> SerialLine::openDevice(const std::string& devicePath)
{
    // O_NONBLOCK keeps the open from waiting for a carrier and lets later reads and writes return
    // EAGAIN instead of blocking. O_NOCTTY keeps the port from becoming the controlling terminal
    // of the process.
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A device node can exist with no hardware behind it; that is reported like a missing
        // file.
        failWithErrno(errno == ENXIO || errno == ENODEV ? ENOENT : errno);
        return nullptr;
    }
    termios tio {};
    if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        setLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // No sharing: the lock is on the device node, so every opener through
    // this layer sees it, whatever its user (TIOCEXCL would not stop root).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Settings are changed only once the lock is held, so a refused opener leaves the line of the
    // current holder as it was.
    cfmakeraw(&tio);
    // CLOCAL ignores the carrier line, so a cable without it still works; CREAD turns the receiver
    // on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB | PARODD);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // With both at 0 a read that finds nothing returns at once. The waiting belongs to poll in
    // read().
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, B9600);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(fd);
        failWithErrno(err);
        return nullptr;
    }
    return std::unique_ptr<SerialLine>(new SerialLine(fd));
}

SerialLine::~SerialLine()
{
    close();
}

// Closing the descriptor also gives up the flock taken in openDevice, so the port can be opened
// again.
bool SerialLine::close()
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    int fd = fd_;
    // Cleared before the system call, whatever its outcome: the number may be reused by another
    // open, and a second close or the destructor must not hit that one.
    fd_ = -1;
    // On Linux the descriptor is gone even when close is interrupted, so EINTR counts as success
    // and is not retried.
    if (::close(fd) != 0 && errno != EINTR)
        return failWithErrno(errno);
    return true;
}

// Builds the answer in a local and copies it out at the end, so a failure leaves the caller's
// record untouched. A speed outside the table leaves the default rate of SerialState.
bool SerialLine::getState(SerialState* out) const
{
    termios tio {};
    if (fd_ < 0 || !out)
        return failWith(fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    if (tcgetattr(fd_, &tio) != 0)
        return failWithErrno(errno);
    SerialState s;
    speed_t code = cfgetospeed(&tio);
    for (const auto& e : BAUD_TABLE)
        if (e.code == code)
            s.baudRate = e.rate;
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.byteSize = 5; break;
    case CS6: s.byteSize = 6; break;
    case CS7: s.byteSize = 7; break;
    default: s.byteSize = 8; break;
    }
    // CMSPAR makes the parity bit constant; PARODD then picks mark (1) over space (0) instead of
    // odd over even.
    if (!(tio.c_cflag & PARENB))
        s.parity = NOPARITY;
    else if (tio.c_cflag & CMSPAR)
        s.parity = (tio.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        s.parity = (tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    s.stopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    int lines = 0;
    // Devices without modem lines fail here, and both flags then stay false.
    if (ioctl(fd_, TIOCMGET, &lines) == 0) {
        s.dtr = (lines & TIOCM_DTR) != 0;
        s.rts = (lines & TIOCM_RTS) != 0;
    }
    *out = s;
    return true;
}

// Checks the whole request before touching the device, then edits the current settings rather than
// building new ones, so the raw mode set at opening survives.
bool SerialLine::setState(const SerialState& state)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    const BaudEntry* baud = nullptr;
    for (const auto& e : BAUD_TABLE)
        if (e.rate == state.baudRate)
            baud = &e;
    if (!baud || state.byteSize < 5 || state.byteSize > 8 || state.parity > SPACEPARITY
        || state.stopBits > TWOSTOPBITS)
        return failWith(ERROR_INVALID_PARAMETER);
    termios tio {};
    if (tcgetattr(fd_, &tio) != 0)
        return failWithErrno(errno);
    // Every bit that the steps below may set is cleared first; otherwise a change from mark to
    // even parity would keep PARODD and CMSPAR.
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    static constexpr tcflag_t SIZES[] = {CS5, CS6, CS7, CS8};
    // The range check above makes the index valid: 7 data bits give SIZES[2], which is CS7.
    tio.c_cflag |= SIZES[state.byteSize - 5] | CLOCAL | CREAD;
    if (state.parity != NOPARITY)
        tio.c_cflag |= PARENB;
    if (state.parity == ODDPARITY || state.parity == MARKPARITY)
        tio.c_cflag |= PARODD;
    if (state.parity == MARKPARITY || state.parity == SPACEPARITY)
        tio.c_cflag |= CMSPAR;
    // termios has no setting for one and a half stop bits, so ONE5STOPBITS also becomes two and
    // getState reads it back as TWOSTOPBITS.
    if (state.stopBits != ONESTOPBIT)
        tio.c_cflag |= CSTOPB;
    cfsetspeed(&tio, baud->code);
    if (tcsetattr(fd_, TCSANOW, &tio) != 0)
        return failWithErrno(errno);
    // A pseudo-terminal has no modem lines; that is no failure.
    int dtr = TIOCM_DTR, rts = TIOCM_RTS;
    (void)ioctl(fd_, state.dtr ? TIOCMBIS : TIOCMBIC, &dtr);
    (void)ioctl(fd_, state.rts ? TIOCMBIS : TIOCMBIC, &rts);
    return true;
}

bool SerialLine::getTimeouts(SerialTimeouts* out) const
{
    if (fd_ < 0 || !out)
        return failWith(fd_ < 0 ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    *out = timeouts_;
    return true;
}

bool SerialLine::setTimeouts(const SerialTimeouts& timeouts)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    timeouts_ = timeouts;
    return true;
}

bool SerialLine::purge(uint32_t flags)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    if (flags & ~uint32_t(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return failWith(ERROR_INVALID_PARAMETER);
    // With both clear bits set, a real port gets TCIOFLUSH, while a pseudo-terminal gets only
    // TCIFLUSH. With TXCLEAR alone a pseudo-terminal is not flushed at all, and the call still
    // succeeds.
    bool in = flags & PURGE_RXCLEAR, out = (flags & PURGE_TXCLEAR) && !isPseudoTerminal(fd_);
    if ((in || out) && tcflush(fd_, in && out ? TCIOFLUSH : in ? TCIFLUSH : TCOFLUSH) != 0)
        return failWithErrno(errno);
    return true;
}

// Takes what is buffered first, then picks one of three time-out rules: return at once, wait for
// the first bytes only, or loop under a total and an interval limit. Running out of time returns
// true with the bytes so far.
bool SerialLine::read(void* buffer, uint32_t count, uint32_t* received)
{
    if (!received)
        return failWith(ERROR_INVALID_PARAMETER);
    *received = 0;
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    if (!buffer && count)
        return failWith(ERROR_INVALID_PARAMETER);
    const SerialTimeouts& t = timeouts_;
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    // One non-blocking read of what the driver holds; false on an error.
    auto take = [&](bool* ended) {
        *ended = false;
        for (;;) {
            ssize_t r = ::read(fd_, out + got, count - got);
            if (r > 0) {
                got += static_cast<uint32_t>(r);
                return true;
            }
            // Depending on the terminal, an empty line shows as 0 or as EAGAIN; both mean nothing
            // is there yet.
            if (r == 0) // a raw line with nothing buffered; a hang-up shows in poll
                return true;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true;
            // The terminal gives EIO after a hang-up. It is only noted here, so that bytes already
            // collected are still delivered.
            if (errno == EIO) {
                *ended = true;
                return true;
            }
            return failWithErrno(errno);
        }
    };
    // Bytes in hand win over the error: the call succeeds with them, and a later read that gets
    // nothing can report the lost connection.
    auto hangUp = [&]() {
        *received = got;
        return got ? true : failWith(ERROR_DEVICE_NOT_CONNECTED);
    };
    bool ended = false, hungUp = false;
    if (count == 0)
        return true;
    // This comes before any poll because waitReadable answers false on a hang-up even when data is
    // flagged as well.
    if (!take(&ended))
        return false;
    bool quick = t.readInterval == SERIAL_MAXDWORD;
    if (quick && t.readTotalMultiplier == 0 && t.readTotalConstant == 0) {
        *received = got;
        return true;
    }
    if (quick && t.readTotalMultiplier == SERIAL_MAXDWORD && t.readTotalConstant > 0
        && t.readTotalConstant < SERIAL_MAXDWORD) {
        // With a constant of 200, five buffered bytes are returned without waiting; an empty line
        // waits up to 200 ms and returns whatever the next take finds, even if that is less than
        // count.
        if (got == 0 && !ended) {
            if (waitReadable(fd_, static_cast<int>(std::min<uint32_t>(t.readTotalConstant, 0x7FFFFFFF)), &hungUp)) {
                if (!take(&ended))
                    return false;
            } else if (hungUp) {
                return hangUp();
            }
        }
        if (ended && got == 0)
            return hangUp();
        *received = got;
        return true;
    }
    // The general rule: a total limit over the whole call, and an interval
    // limit between two bytes once the first has come.
    std::optional<Clock::time_point> total;
    // Widened to 64 bits because multiplier times count can exceed 32. A multiplier of 10, a count
    // of 100 and a constant of 500 give 1500 ms.
    uint64_t totalMs = uint64_t(t.readTotalMultiplier) * count + t.readTotalConstant;
    if (t.readTotalMultiplier || t.readTotalConstant)
        total = deadlineAfter(totalMs);
    while (got < count) {
        if (ended)
            return hangUp();
        int wait = remainingMs(total);
        if (total && wait == 0)
            break;
        // The interval counts only after the first byte, so silence before it is bounded by the
        // total alone. With an interval of 50 the wait is 50 ms while 1200 ms remain in total, but
        // 30 ms when only 30 remain.
        if (got > 0 && t.readInterval && !quick)
            wait = wait < 0 ? int(std::min<uint32_t>(t.readInterval, 0x7FFFFFFF))
                            : std::min<int>(wait, int(std::min<uint32_t>(t.readInterval, 0x7FFFFFFF)));
        if (!waitReadable(fd_, wait, &hungUp)) {
            if (hungUp)
                return hangUp();
            if (got > 0 && t.readInterval && !quick)
                break; // the pause between two bytes was too long
            // A very long wait is clamped for poll and can end before the deadline, so the clock
            // decides whether to stop or go round again.
            if (total && remainingMs(total) == 0)
                break;
            continue;
        }
        if (!take(&ended))
            return false;
    }
    *received = got;
    return true;
}

// Tries to write before looking at the clock, so even a very short limit lets through what the
// driver accepts at once. A time-out returns true with written below count; callers must compare
// the two.
bool SerialLine::write(const void* data, uint32_t count, uint32_t* written)
{
    if (!written)
        return failWith(ERROR_INVALID_PARAMETER);
    *written = 0;
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    if (!data && count)
        return failWith(ERROR_INVALID_PARAMETER);
    std::optional<Clock::time_point> total;
    // For 50 bytes, a multiplier of 2 and a constant of 100 give 200 ms. With both at 0 there is
    // no deadline and the loop waits as long as it takes.
    if (timeouts_.writeTotalMultiplier || timeouts_.writeTotalConstant)
        total = deadlineAfter(uint64_t(timeouts_.writeTotalMultiplier) * count + timeouts_.writeTotalConstant);
    auto* in = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    while (done < count) {
        ssize_t r = ::write(fd_, in + done, count - done);
        if (r > 0) {
            done += static_cast<uint32_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN) {
            *written = done;
            return errno == EIO ? failWith(ERROR_DEVICE_NOT_CONNECTED) : failWithErrno(errno);
        }
        // Reached when the driver's buffer is full; poll then sleeps until there is room or the
        // time is up.
        int wait = remainingMs(total);
        if (total && wait == 0)
            break;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, wait) < 0 && errno != EINTR)
            return failWithErrno(errno);
    }
    *written = done;
    return true;
}

// Numbers without a text of their own still give a usable line, such as "System error 9999."
std::string systemMessageText(uint32_t error)
{
    switch (error) {
    case ERROR_SUCCESS: return "The operation succeeded.";
    case ERROR_FILE_NOT_FOUND: return "The file or device was not found.";
    case ERROR_PATH_NOT_FOUND: return "The path was not found.";
    case ERROR_ACCESS_DENIED: return "Access was denied.";
    case ERROR_INVALID_HANDLE: return "The handle is not valid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "There is not enough memory for this operation.";
    case ERROR_GEN_FAILURE: return "A device attached to the system is not working.";
    case ERROR_SHARING_VIOLATION: return "The file is in use by another process.";
    case ERROR_INVALID_PARAMETER: return "A parameter is not valid.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_DEVICE_NOT_CONNECTED: return "The device is not connected.";
    case WAIT_TIMEOUT_ERROR: return "The operation timed out.";
    default: return "System error " + std::to_string(error) + ".";
    }
}

} // namespace platform

namespace platform {

std::unique_ptr<PseudoSerial> PseudoSerial::create()
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        failWithErrno(errno);
        return nullptr;
    }
    char name[128] = {};
    // The peer side cannot be opened before unlockpt, so these calls have to precede the open
    // below.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        int err = errno;
        ::close(master);
        failWithErrno(err);
        return nullptr;
    }
    // No lock is taken on this descriptor, so a program can still get the exclusive lock when it
    // opens peerPath through openDevice.
    int peer = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (peer < 0) {
        int err = errno;
        ::close(master);
        failWithErrno(err);
        return nullptr;
    }
    for (int fd : {master, peer}) {
        termios tio {};
        if (tcgetattr(fd, &tio) == 0) {
            cfmakeraw(&tio);
            tio.c_cc[VMIN] = 0;
            tio.c_cc[VTIME] = 0;
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    // The master was opened in blocking mode; SerialLine's loops need EAGAIN from it to keep to
    // their time-outs.
    int flags = fcntl(master, F_GETFL);
    fcntl(master, F_SETFL, flags | O_NONBLOCK);
    std::unique_ptr<PseudoSerial> p(new PseudoSerial);
    // From here the SerialLine owns the master and closes it; only the peer descriptor is left to
    // PseudoSerial's destructor.
    p->line_.reset(new SerialLine(master));
    p->peerFd_ = peer;
    p->peerPath_ = name;
    return p;
}

PseudoSerial::~PseudoSerial()
{
    if (peerFd_ >= 0)
        ::close(peerFd_);
}

// Asks the peer descriptor for the size of its input queue. That queue belongs to the terminal,
// not to one descriptor, so reads by a program that opened peerPath lower the count too.
uint32_t PseudoSerial::unreadByPeer() const
{
    int n = 0;
    if (ioctl(peerFd_, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<uint32_t>(n);
}

void PseudoSerial::dropUnreadByPeer()
{
    // Seen from the peer, the bytes written here are input, hence TCIFLUSH on its descriptor.
    tcflush(peerFd_, TCIFLUSH);
}

uint32_t PseudoSerial::unreadHere() const
{
    int n = 0;
    // After line().close() the descriptor is -1, the ioctl fails and the answer is 0.
    if (!line_ || ioctl(line_->fd_, FIONREAD, &n) != 0 || n < 0)
        return 0;
    return static_cast<uint32_t>(n);
}

} // namespace platform
