// Lines are arrays of pointers to constant texts (catalogue entries, digit
// texts, context slots) written piece by piece: nothing is formatted into a
// buffer and nothing is allocated per line.
#include "feedloom/core/ErrorLog.h"

#include "feedloom/core/MessageCatalogue.h"
#include "foundation/text/CodePage.h"
#include "foundation/core/Memory.h"
#include "foundation/text/String.h"

#include <atomic>
#include <cstring>

namespace feedloom {

namespace {

std::atomic<ErrorLog*> theLog{nullptr};

// Write access, create always, shared for reading.
constexpr uint32_t LOG_FLAGS = foundation::FILE_ACCESS_WRITE | foundation::FILE_CREATE_ALWAYS | foundation::FILE_SHARE_READ;

// Line fragments, entries 334 to 362.
enum : int32_t {
    CRLF = 334,
    LINE = 335,
    DIGIT_0 = 336,
    BLANKS_7 = 346,
    BLANKS_5 = 347,
    BLANKS_2 = 348,
    BLANK = 349,
    IN_FILE = 350,
    INDEX_TYPE = 351,
    KEY_TYPE = 352,
    URL = 353,
    INTERNET = 354,
    PERCENT = 355,
    DOT = 356,
    BYTES = 357,
    ENTRIES = 358,
    RECORDS = 359,
    QUOTE = 360,
    KB = 361,
    MB = 362,
};

const char16_t* const FRAGMENTS[] = {
    u"\r\n", u"line: ", u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"       ", u"     ", u"  ",
    u" ", u" in file: ", u" Index type: ", u" Key type: ", u"URL: ", u"Error(internet): ", u"%%", u".", u" bytes ",
    u" entries ", u" records ", u"\"", u"KB", u"MB",
};

bool within(int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; }

// Codes whose a is a line number and b a file context.
bool isParserError(int32_t c)
{
    return within(c, 16, 36) || within(c, 40, 49) || within(c, 55, 71) || within(c, 138, 146) || c == 170;
}

bool isFileError(int32_t c) { return within(c, 1, 10) || within(c, 130, 137) || (within(c, 157, 172) && c != 170); }

bool isInternetError(int32_t c) { return within(c, 100, 113); }

bool isLineWarning(int32_t c)
{
    return within(c, 6, 9) || within(c, 12, 20) || within(c, 24, 33) || within(c, 52, 55) || c == 58 || c == 59;
}

// Copies text into a slot of `room` units, without the user name and
// password of an address ("scheme://user:password@host/..." keeps
// "scheme://host/..."), cut to room - 1 units and terminated.
void copyWithoutCredentials(const char16_t* text, char16_t* slot, int32_t room)
{
    const char16_t* skipFrom = nullptr;
    const char16_t* skipTo = nullptr;
    for (const char16_t* p = text; *p; ++p) {
        if (p[0] == u':' && p[1] == u'/' && p[2] == u'/') {
            const char16_t* host = p + 3;
            const char16_t* at = nullptr;
            for (const char16_t* q = host; *q && *q != u'/' && *q != u'?' && *q != u'#' && *q != u'\\'; ++q)
                if (*q == u'@')
                    at = q;
            if (at) {
                skipFrom = host;
                skipTo = at + 1;
            }
            break;
        }
    }
    int32_t n = 0;
    for (const char16_t* p = text; *p && n < room - 1; ++p) {
        if (p == skipFrom)
            p = skipTo;
        if (!*p)
            break;
        slot[n++] = *p;
    }
    slot[n] = 0;
}

} // namespace

ErrorLog* ErrorLog::instance() { return theLog.load(std::memory_order_acquire); }

ErrorLog::ErrorLog(const char* path, bool wide, uint32_t sizeCap) : wide_(wide), sizeCap_(sizeCap)
{
    const bool opened = file_.open(path, LOG_FLAGS, foundation::FILE_ATTRIBUTES_NONE);
    const bool mutexMade = mutex_.createMutex(nullptr, nullptr);
    enabled_ = opened && mutexMade;
    if (!enabled_)
        file_.close();
    theLog.store(this, std::memory_order_release);
    if (enabled_ && wide_) {
        static const uint8_t BOM[2] = {0xFF, 0xFE};
        file_.write(BOM, 2);
    }
    for (size_t i = 0; i < CATALOGUE_ERRORS_COUNT; ++i)
        catalogue_[CATALOGUE_ERRORS[i].number] = CATALOGUE_ERRORS[i].text;
    for (size_t i = 0; i < CATALOGUE_WARNINGS_COUNT; ++i)
        catalogue_[CATALOGUE_FIRST_WARNING + CATALOGUE_WARNINGS[i].number] = CATALOGUE_WARNINGS[i].text;
    for (size_t i = 0; i < CATALOGUE_INFOS_COUNT; ++i)
        catalogue_[CATALOGUE_FIRST_INFO + CATALOGUE_INFOS[i].number] = CATALOGUE_INFOS[i].text;
    for (size_t i = 0; i < sizeof FRAGMENTS / sizeof FRAGMENTS[0]; ++i)
        catalogue_[CRLF + i] = FRAGMENTS[i];
}

ErrorLog::~ErrorLog()
{
    ErrorLog* self = this;
    theLog.compare_exchange_strong(self, nullptr);
    file_.close();
    mutex_.close();
}

const char16_t* ErrorLog::catalogueText(int32_t entry) const
{
    return entry >= 0 && entry < CATALOGUE_ENTRIES ? catalogue_[entry] : nullptr;
}

const char16_t* ErrorLog::contextText(int32_t id) const
{
    if (id < 0 || id >= CONTEXT_SLOTS || keys_[id] == 0)
        return nullptr;
    return contexts_[id];
}

void ErrorLog::add(const char16_t* text)
{
    if (pieces_ < LINE_PIECES)
        line_[pieces_++] = text;
}

void ErrorLog::addNumber(uint32_t value, int32_t digits)
{
    uint32_t divisor = 1;
    for (int32_t i = 1; i < digits; ++i)
        divisor *= 10;
    for (; digits > 0; --digits, divisor /= 10)
        addEntry(DIGIT_0 + int32_t(value / divisor % 10));
}

void ErrorLog::logError(int32_t code, int32_t a, int32_t b)
{
    if (!enabled_ || !within(code, 0, LAST_ERROR) || isErrorSuppressed(code))
        return;
    begin();
    if (isInternetError(code))
        addEntry(INTERNET);
    addEntry(code);
    addEntry(CRLF);
    if (isParserError(code)) {
        const bool lineWritten = a != -1;
        if (lineWritten) {
            addEntry(BLANKS_5);
            addEntry(LINE);
            addNumber(uint32_t(a), 7);
        }
        if (isRegistered(b)) {
            addEntry(IN_FILE);
            addContext(b);
            addEntry(CRLF);
        } else if (lineWritten) {
            addEntry(CRLF);
        }
    } else if (isFileError(code)) {
        if (isRegistered(a)) {
            addEntry(BLANKS_5);
            addEntry(IN_FILE);
            addContext(a);
            addEntry(CRLF);
        }
    } else if (isInternetError(code)) {
        if (isRegistered(a)) {
            addEntry(BLANKS_5);
            addEntry(URL);
            addContext(a);
            addEntry(CRLF);
        }
    }
    finish();
}

void ErrorLog::logWarning(int32_t code, int32_t a, int32_t b)
{
    if (!enabled_ || !within(code, 0, LAST_WARNING) || isWarningSuppressed(code))
        return;
    begin();
    addEntry(CATALOGUE_FIRST_WARNING + code);
    if (code == 35 && isInternetError(b)) {
        // The reason of the failed request, then the address it failed on.
        addEntry(BLANK);
        addEntry(b);
        if (isRegistered(a)) {
            addEntry(BLANKS_7);
            addEntry(URL);
            addContext(a);
        }
        addEntry(CRLF);
        finish();
        return;
    }
    if (code == 10 || code == 11) {
        if (isRegistered(a)) {
            addEntry(BLANKS_7);
            addEntry(IN_FILE);
            addContext(a);
        }
    } else if (within(code, 34, 38)) {
        if (isRegistered(a)) {
            addEntry(BLANKS_7);
            addEntry(URL);
            addContext(a);
        }
    } else if (isLineWarning(code)) {
        if (a != -1) {
            addEntry(BLANKS_7);
            addEntry(LINE);
            addNumber(uint32_t(a), 7);
        }
        if (isRegistered(b)) {
            addEntry(IN_FILE);
            addContext(b);
        }
    } else if (code == 56 || code == 57 || within(code, 60, 71)) {
        if (isRegistered(a)) {
            addEntry(BLANKS_5);
            addContext(a);
        }
    } else if (code == 5) {
        if (a != -1) {
            const uint32_t size = uint32_t(a);
            if (a <= 1024) {
                addNumber(size, 7);
                addEntry(BYTES);
            } else if (a / 1024 <= 1024) {
                addNumber(size / 1024, 7);
                addEntry(KB);
            } else {
                addNumber(size / 1048576, 7);
                addEntry(MB);
            }
        }
        addEntry(BLANKS_2);
        if (b != -1) {
            addEntry(PERCENT);
            addNumber(uint32_t(b), 3);
        }
    }
    addEntry(CRLF);
    finish();
}

void ErrorLog::logInfo(int32_t code, int32_t a, int32_t b)
{
    if (!enabled_ || !within(code, 0, LAST_INFO))
        return;
    begin();
    addEntry(CATALOGUE_FIRST_INFO + code);
    const int32_t c = code;
    if (within(c, 1, 6) || within(c, 15, 17) || c == 21 || c == 22 || c == 24) {
        if (isRegistered(a)) {
            addEntry(BLANKS_5);
            addEntry(URL);
            addContext(a);
        }
    } else if (within(c, 7, 9) || c == 11 || c == 12 || c == 14 || c == 23 || within(c, 32, 35)) {
        addEntry(BLANKS_2);
        addNumber(uint32_t(a), 7);
    } else if (c == 10 || c == 13) {
        addEntry(BLANKS_2);
        if (a != -1)
            addNumber(uint32_t(a), 7);
        if (isRegistered(b)) {
            addEntry(c == 10 ? INDEX_TYPE : KEY_TYPE);
            addContext(b);
        }
    } else if (c == 18 || c == 38) {
        addEntry(BLANKS_2);
        addNumber(uint32_t(a), 3);
        addEntry(DOT);
        addNumber(uint32_t(b), 2);
        addEntry(PERCENT);
    } else if (c == 19) {
        addEntry(BLANK);
        addEntry(QUOTE);
        addContext(a);
        addEntry(QUOTE);
    } else if (c == 20) {
        if (within(a, 0, 9))
            addEntry(DIGIT_0 + a);
    } else if (within(c, 25, 31) || c == 39) {
        addEntry(BLANKS_2);
        addNumber(uint32_t(a), 9);
        addEntry(BYTES);
        addNumber(uint32_t(b), 9);
        addEntry(c == 39 ? ENTRIES : RECORDS);
    }
    addEntry(CRLF);
    finish();
}

void ErrorLog::writeLine(const char16_t* const* texts, int32_t count)
{
    if (!enabled_ || !wide_)
        return;
    if (file_.size() >= sizeCap_) {
        file_.truncate(2);
        file_.seek(2, foundation::FILE_BEGIN);
    }
    for (int32_t i = 0; i < count; ++i) {
        const char16_t* text = texts[i];
        if (!text)
            continue;
        // Little-endian whatever the host, a block at a time.
        uint8_t block[256];
        uint32_t n = 0;
        for (; *text; ++text) {
            block[n++] = uint8_t(*text & 0xFF);
            block[n++] = uint8_t(*text >> 8);
            if (n == sizeof block) {
                file_.write(block, n);
                n = 0;
            }
        }
        if (n)
            file_.write(block, n);
    }
}

void ErrorLog::reset()
{
    if (!enabled_)
        return;
    std::memset(keys_, 0, sizeof keys_);
    const uint32_t keep = wide_ ? 2 : 0;
    file_.truncate(keep);
    file_.seek(keep, foundation::FILE_BEGIN);
}

void ErrorLog::flush()
{
    if (enabled_)
        file_.handle().flush();
}

bool ErrorLog::lock() { return enabled_ && mutex_.wait(LOCK_WAIT_MS); }

void ErrorLog::unlock() { mutex_.releaseMutex(); }

int32_t ErrorLog::registerContext(const char* text, int32_t kind, int32_t codePage, int32_t key)
{
    if (!text || kind == foundation::KIND_UTF16 || (kind == foundation::KIND_MULTI_BYTE && codePage == -1))
        return -1;
    if (codePage == -1)
        codePage = foundation::ansiCodePage();
    // The text with its terminator, converted into 300 bytes or, when it
    // needs more, into a buffer of the size the converter asks for.
    const int32_t n = int32_t(std::strlen(text)) + 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    char16_t small[150];
    int32_t size = sizeof small;
    if (!foundation::multiByteToWide(bytes, n, codePage, small, size))
        return registerContextW(small, foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16, key);
    if (size <= int32_t(sizeof small))
        return -1;
    size &= ~1;
    uint8_t* block = foundation::allocateBytes(size_t(size));
    if (!block)
        return -1;
    auto* wide = reinterpret_cast<char16_t*>(block);
    int32_t id = -1;
    if (!foundation::multiByteToWide(bytes, n, codePage, wide, size) && size >= 2) {
        wide[size / 2 - 1] = 0;
        id = registerContextW(wide, foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16, key);
    }
    foundation::freeBytes(block);
    return id;
}

int32_t ErrorLog::registerContextW(const char16_t* text, int32_t kind, int32_t codePage, int32_t key)
{
    (void)codePage;
    if (!text || kind != foundation::KIND_UTF16)
        return -1;
    int32_t slot = -1;
    // A free slot, else the oldest address, else the oldest file name.
    for (int32_t wanted : {int32_t(0), int32_t(CONTEXT_URL), int32_t(CONTEXT_FILE)}) {
        for (int32_t i = 0; i < CONTEXT_SLOTS && slot < 0; ++i)
            if (keys_[i] == wanted)
                slot = i;
        if (slot >= 0)
            break;
    }
    if (slot < 0)
        return -1;
    keys_[slot] = key;
    copyWithoutCredentials(text, contexts_[slot], CONTEXT_CHARS);
    return slot;
}

namespace {

// One operation on the process's log under its lock; -1 without either.
template <class Operation>
int32_t underLock(Operation operation)
{
    ErrorLog* log = ErrorLog::instance();
    if (!log || !log->lock())
        return -1;
    const int32_t id = operation(*log);
    log->unlock();
    return id;
}

} // namespace

int32_t registerErrorContext(const char* text, int32_t kind, int32_t codePage, int32_t key)
{
    return underLock([&](ErrorLog& log) { return log.registerContext(text, kind, codePage, key); });
}

int32_t registerErrorContextW(const char16_t* text, int32_t kind, int32_t codePage, int32_t key)
{
    return underLock([&](ErrorLog& log) { return log.registerContextW(text, kind, codePage, key); });
}

int32_t registerErrorContextString(const foundation::String& text, int32_t key)
{
    if (!ErrorLog::instance())
        return -1;
    foundation::String copy(text); // the selected text, terminated below
    if (copy.kind() == foundation::KIND_UTF16) {
        const char16_t* wide = copy.wideCStr();
        return wide ? registerErrorContextW(wide, copy.kind(), copy.codePage(), key) : -1;
    }
    const char* narrow = copy.cStr();
    return narrow ? registerErrorContext(narrow, copy.kind(), copy.codePage(), key) : -1;
}

void flushErrorLog()
{
    underLock([](ErrorLog& log) {
        log.flush();
        return 0;
    });
}

void logRecordedCode(const foundation::ErrorState&, bool isWarning, int32_t code, int32_t a, int32_t b)
{
    // The end of a text is met all the time: not even the lock is taken.
    if (isWarning && code == 2)
        return;
    ErrorLog* log = ErrorLog::instance();
    if (!log || !log->lock())
        return;
    if (isWarning)
        log->logWarning(code, a, b);
    else
        log->logError(code, a, b);
    log->unlock();
}

namespace testing {
void forgetErrorLog() { theLog.store(nullptr, std::memory_order_release); }
} // namespace testing

} // namespace feedloom
