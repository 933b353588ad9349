// A fuzz input read as a whole Palm database and opened as a book, as the
// index and popup targets take it.
#pragma once

#include "foundation/palm/MappedPDB.h"
#include "reader/engine/Book.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

constexpr size_t BOOK_INPUT_LIMIT = 1u << 20;

// False for an input over the limit, no database or no book. The book owns
// the database, which reads the copied bytes: keep both as long as the book.
inline bool openBookInput(const uint8_t* data, size_t size, std::vector<uint8_t>& bytes, engine::Book& book,
                          foundation::MappedPDB*& database)
{
    if (size > BOOK_INPUT_LIMIT)
        return false;
    bytes.assign(data, data + size);
    auto* db = new foundation::MappedPDB;
    const bool parsed = db->parse(bytes.empty() ? nullptr : bytes.data(), uint32_t(size));
    if (!parsed || book.open(db, true, nullptr, 1252, 1252) != 0) {
        delete db;
        return false;
    }
    database = db;
    return true;
}

} // namespace fuzzing
