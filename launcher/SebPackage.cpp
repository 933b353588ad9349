// The package directory: entries from byte 32 upwards, their data from the
// end of the block downwards, so the two meet only when the block is full.
#include "launcher/SebPackage.h"

#include "foundation/files/File.h"
#include "foundation/files/FilePath.h"
#include "platform/system/Files.h"
#include "platform/system/ReplaceWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace launcher {

namespace {

// Keeps a package's keyed items in memory, lays them out in one 4096-byte directory and writes
// that block with the book behind it. create puts in the standard items, setText and setNumber
// both end in setItem, and writePackage calls buildDirectory before it opens a file, so the
// payload has to be set by then. Numbers in the block are little-endian, written byte by byte
// whatever the host's order. Running out of memory or room comes back as a result; misuse of a key
// aborts.
void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

} // namespace

// Doubles the running value, adds the byte and folds the high byte into the low one, all within 16
// bits. For "AB" with its NUL it goes 65, 196 and then 392 (0x188), which the fold makes 393
// (0x189).
uint16_t packageKeyHash(const uint8_t* bytes, size_t length)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; ++i) {
        h = (2 * h + bytes[i]) & 0xFFFF;
        h ^= (h >> 8) & 0xFF;
    }
    return uint16_t(h);
}

std::unique_ptr<Package> Package::create(const std::string& publisher, const std::string& name,
    const std::string& extension)
{
    std::unique_ptr<Package> p(new (std::nothrow) Package);
    if (!p)
        return nullptr;
    try {
        p->items_.reserve(50);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (p->setText("_SEC", "") || p->setText("_PUB", publisher) || p->setText("_NAME", name) ||
        p->setText("_EXT", extension) || p->setNumber("_SIZE", 0))
        return nullptr;
    return p;
}

int Package::setItem(uint32_t number, const char* key, uint32_t keyLength, const void* value, uint32_t valueLength,
    uint16_t type)
{
    if (!key || std::strlen(key) + 1 != keyLength)
        std::abort();
    try {
        Item item;
        item.number = number;
        item.key = key;
        const auto* v = static_cast<const uint8_t*>(value);
        if (valueLength)
            item.value.assign(v, v + valueLength);
        item.type = type;
        // item holds its own copies by now, so key and value may point into the very item that is
        // erased here.
        items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const Item& i) { return i.key == item.key; }),
            items_.end());
        // The table grows by 50 items at a time.
        if (items_.size() == items_.capacity())
            items_.reserve(items_.size() + 50);
        items_.push_back(std::move(item));
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int Package::setText(const char* key, const std::string& text)
{
    return setItem(0, key, uint32_t(std::strlen(key) + 1), text.c_str(), uint32_t(text.size() + 1), 3);
}

int Package::setNumber(const char* key, uint32_t value)
{
    uint8_t bytes[4];
    put32(bytes, value);
    return setItem(0, key, uint32_t(std::strlen(key) + 1), bytes, 4, 3);
}

int Package::buildDirectory()
{
    const bool empty = items_.empty();
    // Done before pointers into items_ are collected below: setItem erases and appends, which
    // would leave them dangling. An empty package is left empty, so that it can be reported as
    // such.
    if (!empty && setNumber("_SIZE", uint32_t(payload_.size())))
        return PACKAGE_WRITE_FAILED;
    std::memset(directory_, 0, sizeof directory_);
    std::memcpy(directory_, "KPX-external-1.0", 16);
    put32(directory_ + 16, kPackageDataEnd);
    put32(directory_ + 24, kPackageDataEnd);
    if (empty)
        return PACKAGE_NO_ITEMS;

    std::vector<const Item*> order;
    for (const Item& i : items_)
        order.push_back(&i);
    std::sort(order.begin(), order.end(), [](const Item* a, const Item* b) {
        return a->number != b->number ? a->number < b->number : a->key < b->key;
    });
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->number == order[i - 1]->number && order[i]->key == order[i - 1]->key)
            std::abort();

    int64_t lowest = kPackageDataEnd;
    uint32_t count = 0;
    for (const Item* item : order) {
        const uint32_t keyLength = uint32_t(item->key.size() + 1);
        const uint32_t valueLength = uint32_t(item->value.size());
        // Value and key together take a multiple of 4 bytes: "_SIZE" with its NUL is 6, its value
        // 4, and 10 becomes 12. Placed first, it would start at 3996 - 12 = 3984.
        const int64_t size = int64_t(keyLength + valueLength + 3) & ~int64_t(3);
        const int64_t entryEnd = 32 + 10 * int64_t(count + 1);
        lowest -= size;
        // lowest counts from byte 16 and entryEnd from byte 0, hence the 16 on the left; the one
        // on the right keeps at least 16 bytes free between entries and data. Being signed, lowest
        // can fall below zero for a big item and still compare rightly.
        if (16 + lowest < entryEnd + 16)
            return PACKAGE_DIRECTORY_FULL;
        uint8_t* entry = directory_ + 32 + 10 * count;
        put16(entry, uint32_t(lowest));
        put16(entry + 2, keyLength);
        put16(entry + 4, valueLength);
        put16(entry + 6, item->type);
        put16(entry + 8, packageKeyHash(reinterpret_cast<const uint8_t*>(item->key.c_str()), keyLength));
        uint8_t* data = directory_ + 16 + lowest;
        if (valueLength)
            std::memcpy(data, item->value.data(), valueLength);
        std::memcpy(data + valueLength, item->key.c_str(), keyLength);
        ++count;
        // Brought up to date with each item, so a directory that turns out full still describes
        // the items placed before.
        put32(directory_ + 20, count);
        put32(directory_ + 24, uint32_t(lowest));
    }
    return PACKAGE_WRITTEN;
}

int writePackage(const foundation::String& path, Package& package)
{
    const int built = package.buildDirectory();
    if (built != PACKAGE_WRITTEN)
        return built;
    // Written beside the package and put in its place only once whole: a
    // failed write leaves a package already there as it was.
    platform::ReplaceWriter file;
    if (!file.begin(foundation::toPathArg(path)))
        return PACKAGE_WRITE_FAILED;
    const auto& payload = package.payload();
    const uint32_t n = uint32_t(payload.size());
    // A payload of 5000 bytes leaves 904 in its last block and gets 3192 zeros; the outer
    // remainder turns 4096 into none when the payload ends on a block.
    const std::vector<uint8_t> zeros((kPackageBlockSize - n % kPackageBlockSize) % kPackageBlockSize, 0);
    bool ok = file.write(package.directory(), kPackageBlockSize);
    ok = ok && (n == 0 || file.write(payload.data(), n));
    ok = ok && (zeros.empty() || file.write(zeros.data(), zeros.size()));
    if (!ok || !file.commit())
        return PACKAGE_WRITE_FAILED;
    return PACKAGE_WRITTEN;
}

std::vector<uint8_t> packagePicture()
{
    // A closed book, 32 x 32 at 4 bits a pixel, 16 bytes a row.
    std::vector<uint8_t> p = {'Q', 'X', 'W', '1', 32, 0, 32, 0, 16, 0, 2, 0};
    for (int y = 0; y < 32; ++y)
        for (int xb = 0; xb < 16; ++xb) {
            uint8_t byte = 0;
            for (int half = 0; half < 2; ++half) {
                const int x = 2 * xb + half;
                uint8_t v = 0;
                if (x >= 6 && x <= 25 && y >= 3 && y <= 28)
                    v = (x == 6 || x == 25 || y == 3 || y == 28) ? 15 : (x == 8 ? 10 : 4);
                // The left pixel goes into the high half: in a middle row pixels 6 and 7 are 15
                // and 4, which gives 0xF4.
                byte = uint8_t(byte | (v << (half ? 0 : 4)));
            }
            p.push_back(byte);
        }
    // 12 bytes of header and 512 of pixels make 524; the last 8 are zero.
    p.resize(532, 0);
    return p;
}

} // namespace launcher
