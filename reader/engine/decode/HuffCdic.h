// The dictionary-Huffman text code: a HUFF record with the code and range
// tables, CDIC records with the dictionary of byte strings, and text records
// that are bit streams of codes indexing the dictionary. Entries may
// themselves be coded streams, expanded where they are used.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace engine {

class HuffCdicDecoder {
public:
    // A coded stream opening another beyond this depth ends the record.
    static constexpr uint32_t MAX_STREAM_DEPTH = 32;

    HuffCdicDecoder();
    ~HuffCdicDecoder();
    HuffCdicDecoder(const HuffCdicDecoder&) = delete;
    HuffCdicDecoder& operator=(const HuffCdicDecoder&) = delete;

    // records[0] is the HUFF record, the rest its CDIC records. The tables
    // are checked against their records; false (nothing kept) when they do
    // not fit, a magic is wrong or there is no CDIC record. The record bytes
    // must outlive the decoder's use of them.
    bool load(std::span<const std::span<const uint8_t>> records);
    bool isLoaded() const { return tables_ != nullptr; }
    void reset();

    // Decodes one text record into out and answers the bytes written. Output
    // that would pass capacity is cut there; a code or entry that does not
    // fit the tables ends the decoding with the output so far.
    uint32_t decode(const uint8_t* bytes, uint32_t length, uint8_t* out, uint32_t capacity) const;

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

} // namespace engine
