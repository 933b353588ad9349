// Named objects: the table does the bookkeeping, this file the protocol.
#include "platform/kernel/NamedObjects.h"

#include "platform/system/LastError.h"
#include "platform/kernel/SharedTable.h"

#include <cstring>

namespace platform::kernel {

// Turns a name into a handle: checkName sorts names, openNamed finds or creates the table entry
// under the table lock, and the sync-object functions supply the callback that fills a new state.
// The record is tied to the table only while this process has a hold on the entry, so each failure
// path gives back just what it took. Unnamed objects skip the table altogether.
NameCheck checkName(const char* name)
{
    if (!name || !*name)
        return NameCheck::Unnamed;
    // Scanning stops one past the limit, so an overlong name is refused without measuring all of
    // it.
    size_t n = strnlen(name, MAX_OBJECT_NAME + 1);
    if (n > MAX_OBJECT_NAME)
        return NameCheck::Invalid;
    for (size_t i = 0; i < n; i++)
        if (name[i] == '/' || name[i] == '\\')
            return NameCheck::Invalid;
    return NameCheck::Valid;
}

Handle openNamed(const char* name, Kind kind, bool create, const Prepare& prepare)
{
    if (checkName(name) != NameCheck::Valid) {
        setLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::string_view key(name);
    SharedTable* table = SharedTable::current();
    if (!table)
        return nullptr;
    auto record = std::make_shared<HandleRecord>();
    record->kind = kind;
    if (!table->lock()) {
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint32_t error = ERROR_SUCCESS;
    bool existed = false;
    int32_t index = table->find(key);
    if (index >= 0) {
        TableEntry* e = table->entry(static_cast<uint32_t>(index));
        if (static_cast<Kind>(e->state.kind) != kind) {
            error = ERROR_INVALID_HANDLE; // the name belongs to another kind of object
        } else if (!table->addHolder(static_cast<uint32_t>(index))) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else {
            // Set only after addHolder succeeded, because record->table tells the cleanup below
            // that there is a hold to drop.
            record->table = table;
            record->index = static_cast<uint32_t>(index);
            record->generation = e->generation;
            error = prepare(*table, e->state, false, *record);
            if (error == kStale) {
                // The whole entry goes, including the hold just added, so the record is untied
                // without dropHolder. With index back at -1, a create continues into the creation
                // below.
                table->freeEntry(static_cast<uint32_t>(index));
                record->table = nullptr;
                index = -1;
                error = create ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
            } else {
                existed = true;
            }
        }
    } else if (!create) {
        error = ERROR_FILE_NOT_FOUND;
    }
    if (index < 0 && create && error == ERROR_SUCCESS) {
        index = table->create(key, kind);
        if (index < 0) {
            error = getLastError();
        } else {
            TableEntry* e = table->entry(static_cast<uint32_t>(index));
            record->table = table;
            record->index = static_cast<uint32_t>(index);
            record->generation = e->generation;
            error = prepare(*table, e->state, true, *record);
            // A new entry has nothing older to replace, so kStale becomes a plain failure and does
            // not loop.
            if (error == kStale)
                error = ERROR_ACCESS_DENIED;
        }
    }
    if (error != ERROR_SUCCESS && record->table) {
        // Done while the lock is held; clearing table keeps the record's destructor from giving up
        // the same hold again.
        table->dropHolder(record->index, record->generation);
        record->table = nullptr;
    }
    table->unlock();
    if (error != ERROR_SUCCESS) {
        setLastError(error);
        return nullptr; // the record, no longer tied to the table, closes its file if any
    }
    Handle h = addHandle(std::move(record));
    // Set last so that no error code left by earlier calls reaches the caller.
    setLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

Handle createSyncObject(const char* name, Kind kind, const std::function<void(ObjectState&)>& init)
{
    switch (checkName(name)) {
    case NameCheck::Invalid:
        setLastError(ERROR_INVALID_NAME);
        return nullptr;
    case NameCheck::Unnamed: {
        RecordPtr r = makePrivate(kind);
        // No lock is needed here: no handle leads to this object yet.
        init(r->priv->state);
        Handle h = addHandle(std::move(r));
        setLastError(ERROR_SUCCESS);
        return h;
    }
    case NameCheck::Valid:
        break;
    }
    return openNamed(name, kind, true, [&](SharedTable&, ObjectState& s, bool fresh, HandleRecord&) -> uint32_t {
        if (fresh)
            init(s);
        return ERROR_SUCCESS;
    });
}

Handle openSyncObject(const char* name, Kind kind)
{
    return openNamed(name, kind, false, [](SharedTable&, ObjectState&, bool, HandleRecord&) -> uint32_t {
        return ERROR_SUCCESS;
    });
}

} // namespace platform::kernel
