// The tests' HUFF/CDIC encoder and DATP writer. A dictionary of byte strings
// (all 256 single bytes, frequent words, and some words stored as coded
// streams of other entries) gets length-limited canonical codes laid out so
// that longer codes take the low values; text is cut into records, each a
// bit stream of codes. Written from the decoding rules, independently of the
// decoder.
#pragma once

#include "foundation/core/Endian.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine::testing {

using Bytes = std::vector<uint8_t>;

inline void putU32BE(Bytes& b, uint32_t v)
{
    size_t at = b.size();
    b.resize(at + 4);
    foundation::writeU32BE(b.data() + at, v);
}

inline void putU16BE(Bytes& b, uint16_t v)
{
    size_t at = b.size();
    b.resize(at + 2);
    foundation::writeU16BE(b.data() + at, v);
}

inline void putU32LE(Bytes& b, uint32_t v)
{
    size_t at = b.size();
    b.resize(at + 4);
    foundation::writeU32LE(b.data() + at, v);
}

// Views of records, for the decoders' loaders.
inline std::vector<std::span<const uint8_t>> spansOf(const std::vector<Bytes>& records)
{
    std::vector<std::span<const uint8_t>> out;
    for (const auto& r : records)
        out.emplace_back(r.data(), r.size());
    return out;
}

// Most significant bit first; the last byte is padded with zero bits, which
// the decoder cannot take for a code as long as the longest code is longer
// than 7 bits (always so with the 256 single bytes in the dictionary).
class BitWriter {
public:
    void put(uint32_t value, uint32_t length)
    {
        for (uint32_t i = length; i-- > 0;) {
            acc_ = (acc_ << 1) | ((value >> i) & 1);
            if (++bits_ == 8) {
                out_.push_back(uint8_t(acc_));
                acc_ = 0;
                bits_ = 0;
            }
        }
    }
    Bytes finish()
    {
        if (bits_)
            out_.push_back(uint8_t(acc_ << (8 - bits_)));
        bits_ = 0;
        acc_ = 0;
        return std::move(out_);
    }

private:
    Bytes out_;
    uint32_t acc_ = 0;
    uint32_t bits_ = 0;
};

class HuffCdicEncoder {
public:
    struct Entry {
        std::string bytes;          // the text the entry stands for
        std::vector<uint32_t> parts; // not empty: stored as the codes of these entries
    };

    // entries and weights by symbol; every symbol gets a code.
    HuffCdicEncoder(std::vector<Entry> entries, std::vector<uint64_t> weights, uint32_t entryShift = 10)
        : entries_(std::move(entries)), shift_(entryShift)
    {
        buildCodes(weights);
    }

    // The dictionary of a text: single bytes, then its frequent words (with
    // and without a trailing space), some of them stored coded.
    static HuffCdicEncoder fromText(std::string_view text, uint32_t entryShift = 10, size_t maxWords = 2000,
                                    bool nested = true)
    {
        std::vector<Entry> entries(256);
        for (int c = 0; c < 256; ++c)
            entries[size_t(c)].bytes = std::string(1, char(c));
        std::map<std::string, uint64_t> counts;
        forEachWord(text, [&](std::string_view w) { ++counts[std::string(w)]; });
        std::vector<std::pair<uint64_t, std::string>> ranked;
        for (auto& [w, c] : counts)
            if (c >= 2 && w.size() >= 2 && w.size() <= 40)
                ranked.push_back({c * (w.size() - 1), w});
        std::sort(ranked.begin(), ranked.end(), [](auto& a, auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
        if (ranked.size() > maxWords)
            ranked.resize(maxWords);
        std::unordered_map<std::string, uint32_t> index;
        for (auto& r : ranked) {
            index[r.second] = uint32_t(entries.size());
            entries.push_back({r.second, {}});
        }
        if (nested) {
            // Every third longer word is stored as codes: its own word part
            // and the space when both are entries (two levels), else its bytes.
            for (size_t i = 256, k = 0; i < entries.size(); ++i) {
                Entry& e = entries[i];
                if (e.bytes.size() < 4 || ++k % 3 != 0)
                    continue;
                if (e.bytes.back() == ' ') {
                    auto it = index.find(e.bytes.substr(0, e.bytes.size() - 1));
                    if (it != index.end()) {
                        e.parts = {it->second, uint32_t(' ')};
                        continue;
                    }
                }
                for (unsigned char c : e.bytes)
                    e.parts.push_back(c);
            }
        }
        HuffCdicEncoder probe(entries, std::vector<uint64_t>(entries.size(), 1), entryShift);
        std::vector<uint64_t> weights(entries.size(), 1);
        probe.tokenize(text, [&](uint32_t symbol) { ++weights[symbol]; });
        return HuffCdicEncoder(std::move(entries), std::move(weights), entryShift);
    }

    Bytes encode(std::string_view text) const
    {
        BitWriter w;
        tokenize(text, [&](uint32_t symbol) { w.put(code_[symbol], length_[symbol]); });
        return w.finish();
    }

    // The codes of the given symbols as one stream (for hand-made records).
    Bytes encodeSymbols(const std::vector<uint32_t>& symbols) const
    {
        BitWriter w;
        for (uint32_t s : symbols)
            w.put(code_[s], length_[s]);
        return w.finish();
    }

    uint32_t dictionaryIndex(uint32_t symbol) const { return rank_[symbol]; }
    uint32_t codeLength(uint32_t symbol) const { return length_[symbol]; }
    uint32_t maxCodeLength() const { return maxLength_; }
    bool ok() const { return ok_; }

    // The HUFF record followed by the CDIC records.
    std::vector<Bytes> tableRecords() const
    {
        std::vector<Bytes> records;
        Bytes huff = {'H', 'U', 'F', 'F'};
        putU32BE(huff, 24);
        putU32BE(huff, 0);
        putU32BE(huff, 0);
        putU32BE(huff, 24);
        putU32BE(huff, 24 + 1024);
        for (uint32_t v = 0; v < 256; ++v)
            putU32LE(huff, topByteEntry(v));
        for (uint32_t l = 1; l <= 32; ++l) {
            putU32LE(huff, minimum_[l]);
            putU32LE(huff, offsetMax_[l]);
        }
        records.push_back(std::move(huff));
        const uint32_t per = uint32_t(1) << shift_;
        const uint32_t total = uint32_t(entries_.size());
        for (uint32_t first = 0; first < total; first += per) {
            uint32_t count = std::min(per, total - first);
            Bytes r = {'C', 'D', 'I', 'C'};
            putU32BE(r, 16);
            putU32BE(r, total);
            putU32BE(r, shift_);
            Bytes data(count * 2);
            for (uint32_t j = 0; j < count; ++j) {
                if (data.size() > 0xFFFF)
                    ok_ = false;
                foundation::writeU16BE(data.data() + 2 * j, uint16_t(data.size()));
                const Entry& e = entries_[byRank_[first + j]];
                Bytes body;
                if (e.parts.empty())
                    body.assign(e.bytes.begin(), e.bytes.end());
                else
                    body = encodeSymbols(e.parts);
                if (body.size() > 0x7FFF)
                    ok_ = false;
                putU16BE(data, uint16_t((e.parts.empty() ? 0x8000 : 0) | (body.size() & 0x7FFF)));
                data.insert(data.end(), body.begin(), body.end());
            }
            r.insert(r.end(), data.begin(), data.end());
            records.push_back(std::move(r));
        }
        return records;
    }

    // The decoded text of each symbol sequence produced by tokenize.
    template <class F>
    void tokenize(std::string_view text, F&& emit) const
    {
        size_t i = 0;
        while (i < text.size()) {
            size_t j = i;
            while (j < text.size() && isLetter(text[j]))
                ++j;
            if (j > i) {
                if (j < text.size() && text[j] == ' ') {
                    auto it = words_.find(std::string(text.substr(i, j + 1 - i)));
                    if (it != words_.end()) {
                        emit(it->second);
                        i = j + 1;
                        continue;
                    }
                }
                auto it = words_.find(std::string(text.substr(i, j - i)));
                if (it != words_.end()) {
                    emit(it->second);
                    i = j;
                    continue;
                }
            }
            emit(uint32_t(uint8_t(text[i])));
            ++i;
        }
    }

private:
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    template <class F>
    static void forEachWord(std::string_view text, F&& f)
    {
        size_t i = 0;
        while (i < text.size()) {
            size_t j = i;
            while (j < text.size() && isLetter(text[j]))
                ++j;
            if (j == i) {
                ++i;
                continue;
            }
            f(text.substr(i, j - i));
            if (j < text.size() && text[j] == ' ')
                f(text.substr(i, j + 1 - i));
            i = j;
        }
    }

    void buildCodes(std::vector<uint64_t> weights)
    {
        const size_t n = entries_.size();
        for (size_t i = 256; i < n; ++i)
            words_.emplace(entries_[i].bytes, uint32_t(i));
        for (;;) {
            length_ = huffmanLengths(weights);
            maxLength_ = *std::max_element(length_.begin(), length_.end());
            if (maxLength_ <= 24)
                break;
            for (auto& w : weights)
                w = w / 2 + 1;
        }
        // Ranks: by length, then symbol; the dictionary holds entries by rank.
        byRank_.resize(n);
        for (size_t i = 0; i < n; ++i)
            byRank_[i] = uint32_t(i);
        std::stable_sort(byRank_.begin(), byRank_.end(), [&](uint32_t a, uint32_t b) { return length_[a] < length_[b]; });
        rank_.resize(n);
        for (size_t r = 0; r < n; ++r)
            rank_[byRank_[r]] = uint32_t(r);
        uint32_t* count = count_;
        uint32_t firstIndex[34] = {};
        for (uint32_t l : length_)
            ++count[l];
        for (uint32_t l = 1; l <= 32; ++l)
            firstIndex[l + 1] = firstIndex[l] + count[l];
        // Longest codes first, from value 0 up; each shorter length starts
        // above the prefixes of the longer ones.
        uint64_t next = 0;
        for (uint32_t l = 32; l >= 1; --l) {
            minimum_[l] = uint32_t(next);
            next += count[l];
            maxCode_[l] = uint32_t(next - 1);
            offsetMax_[l] = count[l] ? maxCode_[l] + firstIndex[l] : 0;
            next = (next + 1) >> 1;
        }
        code_.resize(n);
        for (size_t r = 0; r < n; ++r) {
            uint32_t s = byRank_[r];
            uint32_t l = length_[s];
            code_[s] = maxCode_[l] - (uint32_t(r) - firstIndex[l]);
        }
    }

    uint32_t topByteEntry(uint32_t v) const
    {
        for (uint32_t l = 1; l <= 8; ++l) {
            if (!count_[l])
                continue;
            uint32_t prefix = v >> (8 - l);
            if (prefix >= minimum_[l] && prefix <= maxCode_[l])
                return l | 0x80 | (offsetMax_[l] << 8);
        }
        return 9;
    }

    static std::vector<uint32_t> huffmanLengths(const std::vector<uint64_t>& weights)
    {
        const size_t n = weights.size();
        std::vector<uint32_t> parent(2 * n, 0);
        using Node = std::pair<uint64_t, uint32_t>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
        for (size_t i = 0; i < n; ++i)
            q.push({weights[i], uint32_t(i)});
        uint32_t next = uint32_t(n);
        while (q.size() > 1) {
            Node a = q.top();
            q.pop();
            Node b = q.top();
            q.pop();
            parent[a.second] = parent[b.second] = next;
            q.push({a.first + b.first, next++});
        }
        std::vector<uint32_t> depth(next, 0);
        for (uint32_t i = next - 1; i-- > 0;)
            depth[i] = depth[parent[i]] + 1;
        return std::vector<uint32_t>(depth.begin(), depth.begin() + long(n));
    }

    std::vector<Entry> entries_;
    uint32_t shift_;
    std::unordered_map<std::string, uint32_t> words_;
    std::vector<uint32_t> length_, code_, rank_, byRank_;
    uint32_t minimum_[33] = {}, maxCode_[33] = {}, offsetMax_[33] = {}, count_[33] = {};
    uint32_t maxLength_ = 0;
    mutable bool ok_ = true;
};

// DATP records for text records of the given decoded lengths: perRecord
// lengths per DATP record, blocks of 2^shift records.
inline std::vector<Bytes> datpRecords(const std::vector<uint32_t>& lengths, uint32_t shift, uint32_t perRecord)
{
    const uint32_t n = uint32_t(lengths.size());
    const uint32_t k = std::max<uint32_t>(1, (n + perRecord - 1) / perRecord);
    std::vector<uint32_t> starts(n + 1, 0);
    for (uint32_t i = 0; i < n; ++i)
        starts[i + 1] = starts[i] + lengths[i];
    std::vector<Bytes> out;
    for (uint32_t g = 0; g < k; ++g) {
        uint32_t first = g * perRecord, e = std::min(perRecord, n - std::min(n, first));
        Bytes r = {'D', 'A', 'T', 'P'};
        putU32BE(r, 12);
        r.push_back(g == 0 ? uint8_t(k) : 0);
        r.push_back(g == 0 ? uint8_t(shift) : 0);
        putU16BE(r, uint16_t(e));
        if (g == 0)
            for (uint32_t h = 0; h < k; ++h)
                putU32BE(r, starts[std::min(n, (h + 1) * perRecord)]);
        for (uint32_t b = 0; b < e; b += uint32_t(1) << shift)
            putU32BE(r, starts[first + b]);
        for (uint32_t i = 0; i < e; ++i)
            putU16BE(r, uint16_t(lengths[first + i]));
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace engine::testing
