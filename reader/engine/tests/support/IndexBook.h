// A small stored-text book that carries index records after its own, opened
// for the tests (memory-mapped or through the file).
#pragma once

#include "reader/engine/tests/support/BookFixture.h"
#include "reader/engine/tests/support/IndexWriter.h"

#include "reader/engine/Book.h"

#include <memory>
#include <string>
#include <vector>

namespace engine::testing {

inline BookSpec indexBookSpec()
{
    BookSpec s;
    s.compression = STORED;
    s.headerVersion = 4;
    s.text = "<html><body>Index book.</body></html>";
    return s;
}

class IndexBook {
public:
    // Opens the book; false when it does not open.
    bool open(const BookSpec& spec, Access access = Access::Mapped)
    {
        built_ = buildBook(spec);
        path_ = folder_.write("index.pdb", built_.file);
        foundation::PalmDatabase* db = openDatabase(path_, access);
        if (!db)
            return false;
        book_ = std::make_unique<Book>();
        if (book_->open(db, true, nullptr, 1252, 1252) != 0) {
            delete db;
            book_.reset();
            return false;
        }
        return true;
    }
    // A book whose extra records are an index, named as its index of kinds 0 and 1.
    bool openIndexRecords(const std::vector<Bytes>& records, Access access = Access::Mapped)
    {
        BookSpec s = indexBookSpec();
        s.indexRecord = extraRecord(0);
        s.extraRecords = records;
        return open(s, access);
    }

    Book& book() { return *book_; }
    const BuiltBook& built() const { return built_; }

private:
    BookFolder folder_;
    BuiltBook built_;
    std::string path_;
    std::unique_ptr<Book> book_;
};

} // namespace engine::testing
