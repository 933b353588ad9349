// Streams leave their document's list before letting the document go, so a
// document never lists a stream that is gone.
#include "reader/engine/library/DocumentStream.h"

#include "foundation/palm/PalmDatabase.h"
#include "reader/engine/library/LibraryDocument.h"

#include <algorithm>
#include <new>

namespace engine {

DocumentStream::~DocumentStream()
{
    if (LibraryDocument* document = owner_.get()) {
        auto& list = document->streams;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

bool DocumentStream::setOwner(LibraryDocument* document)
{
    try {
        document->streams.push_back(this);
    } catch (const std::bad_alloc&) {
        return false;
    }
    owner_ = document;
    return true;
}

RecordStream::~RecordStream()
{
    if (record_ && database_)
        database_->releaseRecord(record_, false);
}

bool RecordStream::lock(const uint8_t*& data, uint32_t& size)
{
    if (!record_ || !record_->data() || !record_->size())
        return false;
    data = record_->data();
    size = record_->size();
    return true;
}

void RecordStream::unlock()
{
    if (record_)
        record_->unlock();
}

} // namespace engine
