// The per-user table of named objects: one small file in the runtime folder
// (0600 inside the 0700 folder), mapped by every process of the user and
// guarded by a robust process-shared mutex, so a holder killed inside the
// lock does not wedge the others. Each entry lists the processes holding
// handles on it; holders that died are pruned, and an entry vanishes with
// its last holder, as named objects do on Windows.
#pragma once

#include "platform/kernel/Domain.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/ObjectState.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::kernel {

// Limits that remain: named objects per user, and processes holding one
// object at once (ERROR_NOT_ENOUGH_MEMORY past them).
constexpr uint32_t kTableEntries = 1024;
constexpr uint32_t kHolderSlots = 64;

struct HolderSlot {
    int32_t pid;
    uint32_t count; // handles and views of that process
    uint64_t start;
};

struct TableEntry {
    uint32_t used;
    uint32_t nameLen;
    uint64_t generation; // changes whenever the slot is given to a new object
    char name[MAX_OBJECT_NAME + 1];
    HolderSlot holders[kHolderSlots];
    ObjectState state;
};

struct TableFile; // the mapped file; layout in SharedTable.cpp

class SharedTable final : public Domain {
public:
    // The table of the current runtime folder, attached on first use. Null
    // with a last error when there is no private runtime folder.
    static SharedTable* current();
    // Every table this process attached (tests may switch INKVALE_ROOT).
    static void forEachAttached(void (*fn)(SharedTable&));

    bool lock() override;
    void unlock() override;
    void changed(ObjectState* object) override;

    // The rest runs under the lock.
    // The live entry of that name; dead holders are pruned first and an
    // entry that is not plausible is freed, so neither is ever used.
    int32_t find(std::string_view name);
    // A new entry holding one handle of this process; -1 with a last error.
    int32_t create(std::string_view name, Kind kind);
    // One more handle of this process; false when the holder list is full.
    bool addHolder(uint32_t index);
    // One handle fewer; the entry is freed with its last holder.
    void dropHolder(uint32_t index, uint64_t generation);
    void freeEntry(uint32_t index);
    TableEntry* entry(uint32_t index);
    // Null when the slot no longer holds that object.
    TableEntry* entryIf(uint32_t index, uint64_t generation);

    std::string mappingPath(uint64_t id) const;

    // Sleepers of this process that wait for private objects too: a change
    // of a private object bumps this table's word for them.
    std::atomic<int> mixedSleepers {0};
    void bumpForPrivateChange();
    void wakeIfBumped();

private:
    SharedTable(std::string dir, TableFile* file);
    bool prune(uint32_t index);
    void repair();
    void sweepOrphans();

    std::string dir_;
    TableFile* file_;
    bool pending_ = false;
    std::atomic<bool> bumped_ {false};
};

} // namespace platform::kernel
