// The base of the book writers: cuts the publisher's intermediate HTML file
// into 4096-byte text records and drives a concrete writer record by record
// (record 0, the text records, then one record per picture and per audio
// file). The book is written beside its target and put in place only when
// it is complete, so a failed book never replaces the old one.
#pragma once

#include "feedloom/pipeline/PalmDocCompression.h"
#include "foundation/files/File.h"
#include "platform/system/ReplaceWriter.h"

#include <cstdint>
#include <functional>

namespace feedloom {

class BookWriter {
public:
    static constexpr uint32_t RECORD_SIZE = 4096;
    static constexpr uint32_t TEXT_FIELD = 256; // 255 characters and a NUL

    BookWriter() = default;
    virtual ~BookWriter();
    BookWriter(const BookWriter&) = delete;
    BookWriter& operator=(const BookWriter&) = delete;

    // Before open: narrow (ANSI) texts, each cut to 255 characters.
    void setSourcePath(const char* path);
    void setTargetPath(const char* path);
    void setTitle(const char* title);
    // 1 = PalmDOC.
    void setCompression(int32_t compression) { compression_ = compression; }

    // Opens the source, starts the target and writes record 0 with the
    // record list; recordsAfterText is the number of picture and audio
    // records to come. False with a message on failure.
    bool open(uint32_t recordsAfterText, int32_t bookType, int32_t codePage);
    // The next text record; false when all are written or the source ends
    // early (then the book has failed and is dropped).
    bool writeNextTextRecord();
    bool writeImage(const char* picturePath);
    bool writeAudio(const char* audioPath);
    // Puts the book in place when every record was written; false (the old
    // file untouched) when something failed or records are missing.
    bool close();

    // The text the last failure left ("" when none).
    const char* message() const { return message_; }
    // True once a write, or the read of a record of a PalmDOC source, failed.
    bool hasFailed() const { return failed_; }
    // Told after each record: its number (1-based) and the number of records
    // after record 0. Silent when not set.
    void setProgress(std::function<void(uint32_t record, uint32_t count)> progress) { progress_ = std::move(progress); }

    uint32_t textRecordCount() const { return textRecordCount_; }
    uint32_t recordCount() const { return recordCount_; }
    uint32_t textLength() const { return textLength_; }

    // Reading a PalmDOC book as the source instead of HTML.
    virtual bool openPalmDoc() = 0;
    // Record index + 1 of the source, decoded, with CR LF line ends; empty
    // past the last record. False there and for a record that cannot be
    // read, which also sets the message and hasFailed().
    virtual bool readPalmDocRecord(RecordBuffer& out, uint32_t index) = 0;

protected:
    virtual bool writeRecord0(int32_t bookType, int32_t codePage) = 0;
    virtual bool writeTextRecord(const uint8_t* bytes, uint32_t length, uint32_t index) = 0;
    virtual bool writeImageRecord(const char* picturePath, uint32_t index) = 0;
    virtual bool writeAudioRecord(const char* audioPath, uint32_t index) = 0;

    void setMessage(const char* format, const char* argument);
    void reportProgress(uint32_t index) const
    {
        if (progress_)
            progress_(index + 1, recordCount_);
    }
    // Drops the unfinished book and closes the source.
    void fail();
    bool writeExtraRecord(bool (BookWriter::*write)(const char*, uint32_t), const char* path);

    uint32_t recordCounter_ = 0;
    uint32_t recordCount_ = 0;
    uint32_t textRecordCount_ = 0;
    uint32_t recordSize_ = RECORD_SIZE;
    int32_t compression_ = 0;
    char sourcePath_[TEXT_FIELD] = {};
    char targetPath_[TEXT_FIELD] = {};
    char title_[TEXT_FIELD] = {};
    char message_[TEXT_FIELD] = {};
    foundation::File source_;
    platform::ReplaceWriter target_;
    uint32_t textLength_ = 0;
    bool failed_ = false;

private:
    std::function<void(uint32_t, uint32_t)> progress_;
};

} // namespace feedloom
