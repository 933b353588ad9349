// The record loop shared by the book writers.
#include "feedloom/pipeline/BookWriter.h"

#include <cstdio>
#include <cstring>

namespace feedloom {

namespace {

void copyField(char (&field)[BookWriter::TEXT_FIELD], const char* text)
{
    std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// Read and write sharing, an existing file.
constexpr uint32_t SOURCE_FLAGS = foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING |
                                  foundation::FILE_SHARE_READ | foundation::FILE_SHARE_WRITE;

} // namespace

BookWriter::~BookWriter()
{
    target_.abort();
    source_.close();
}

void BookWriter::setSourcePath(const char* path) { copyField(sourcePath_, path); }
void BookWriter::setTargetPath(const char* path) { copyField(targetPath_, path); }
void BookWriter::setTitle(const char* title) { copyField(title_, title); }

void BookWriter::setMessage(const char* format, const char* argument)
{
    std::snprintf(message_, sizeof message_, format, argument);
}

void BookWriter::fail()
{
    // A write that failed names the book it could not write.
    if (!message_[0])
        setMessage("Unable to create the PRC target  file : %s", targetPath_);
    failed_ = true;
    target_.abort();
    source_.close();
}

bool BookWriter::open(uint32_t recordsAfterText, int32_t bookType, int32_t codePage)
{
    recordSize_ = RECORD_SIZE;
    recordCounter_ = 0;
    failed_ = false;
    message_[0] = 0;
    if (!source_.open(sourcePath_, SOURCE_FLAGS, foundation::FILE_ATTRIBUTES_NONE)) {
        setMessage("Unable to open the source file : %s", sourcePath_);
        return false;
    }
    if (!target_.begin(platform::PathArg(targetPath_))) {
        setMessage("Unable to create the PRC target  file : %s", targetPath_);
        source_.close();
        return false;
    }
    textLength_ = source_.size();
    textRecordCount_ = textLength_ / recordSize_ + (textLength_ % recordSize_ ? 1 : 0);
    recordCount_ = textRecordCount_ + recordsAfterText;
    // The record list counts in 16 bits.
    if (recordCount_ + 1 > 0xFFFF) {
        fail();
        return false;
    }
    if (!writeRecord0(bookType, codePage)) {
        fail();
        return false;
    }
    return true;
}

bool BookWriter::writeNextTextRecord()
{
    if (failed_ || !target_.isOpen() || recordCounter_ >= textRecordCount_)
        return false;
    uint8_t bytes[RECORD_SIZE];
    const uint32_t count = source_.read(bytes, recordSize_);
    if (count == 0) {
        // The source ended before its size said: the book is incomplete.
        setMessage("Unable to open the source file : %s", sourcePath_);
        fail();
        return false;
    }
    if (!writeTextRecord(bytes, count, recordCounter_)) {
        fail();
        return false;
    }
    ++recordCounter_;
    return true;
}

bool BookWriter::writeExtraRecord(bool (BookWriter::*write)(const char*, uint32_t), const char* path)
{
    if (failed_ || !target_.isOpen() || recordCounter_ >= recordCount_)
        return false;
    // A picture or audio file that cannot be read leaves an empty record;
    // only a failed write fails the book.
    if (!(this->*write)(path, recordCounter_) && failed_) {
        fail();
        return false;
    }
    ++recordCounter_;
    return true;
}

bool BookWriter::writeImage(const char* picturePath) { return writeExtraRecord(&BookWriter::writeImageRecord, picturePath); }

bool BookWriter::writeAudio(const char* audioPath) { return writeExtraRecord(&BookWriter::writeAudioRecord, audioPath); }

bool BookWriter::close()
{
    source_.close();
    if (!target_.isOpen())
        return false;
    if (failed_ || recordCounter_ != recordCount_) {
        // A book with records still at their provisional offsets would
        // point past its end; the old file stays.
        fail();
        return false;
    }
    if (!target_.commit()) {
        setMessage("Unable to create the PRC target  file : %s", targetPath_);
        failed_ = true;
        return false;
    }
    return true;
}

} // namespace feedloom
