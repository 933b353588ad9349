/*
 * Keeps a two-level list, addresses and the names used with each, and hands out numbers from one
 * counter that the entries share by pointer. A lookup compares cached hashes first and the texts
 * only when these agree, then either returns the entry found or appends a new one. The same
 * address and name thus keep their number until reset.
 */
#include "feedloom/pipeline/SiteUrlList.h"

#include "feedloom/core/Url.h"
#include "feedloom/pipeline/EngineText.h"

namespace feedloom {

using foundation::String;

namespace {

// A cached value of -1 means not yet computed, so the sum is taken once per stored text.
int32_t hashOf(const String& text, int32_t& cached)
{
    if (cached == -1)
        cached = text.byteSum();
    return cached;
}

bool sameText(const String& a, const String& b)
{
    String left;
    left.assignFrom(a);
    return left.equalsNoCaseString(b);
}

} // namespace

// Finds the name or adds it. With the counter at 4, a new name gets 4, the next new one 5, and the
// first asked again still 4. Without a counter the number stays -1.
int32_t NamedList::numberOf(const String& name)
{
    int32_t probe = -1;
    const int32_t wanted = hashOf(name, probe);
    NamedItem* item = nullptr;
    for (uint32_t i = 0; i < names.count() && !item; ++i) {
        NamedItem* candidate = names.at(i);
        if (hashOf(candidate->name, candidate->hash) == wanted && sameText(candidate->name, name))
            item = candidate;
    }
    if (!item) {
        NamedItem fresh;
        fresh.name.assignFrom(name);
        fresh.hash = wanted;
        const int32_t at = names.append(fresh);
        item = names.at(at < 0 ? names.count() : uint32_t(at));
    }
    if (item->number == -1 && nextNumber)
        item->number = (*nextNumber)++;
    return item->number;
}

// On a miss entry is left untouched, so callers must test the result before using it.
bool SiteUrlList::find(const String& url, NamedList*& entry)
{
    int32_t probe = -1;
    const int32_t wanted = hashOf(url, probe);
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        NamedList* candidate = entries_.at(i);
        if (hashOf(candidate->url, candidate->hash) == wanted && sameText(candidate->url, url)) {
            entry = candidate;
            // Set again on each hit, so the entry counts with this list's counter even if the list
            // object was copied or moved since.
            entry->nextNumber = &next_;
            return true;
        }
    }
    return false;
}

// Sets entry in both cases; the result only tells whether the address was new.
bool SiteUrlList::add(const String& url, NamedList*& entry)
{
    if (find(url, entry))
        return false;
    NamedList fresh;
    fresh.url.assignFrom(url);
    fresh.url.selectAll();
    const int32_t at = entries_.append(fresh);
    entry = entries_.at(at < 0 ? entries_.count() : uint32_t(at));
    entry->nextNumber = &next_;
    return true;
}

// Numbering starts again at 0, so names given out before may come up again for other addresses.
void SiteUrlList::reset()
{
    entries_.reset(5);
    next_ = 0;
}

String anchorName(int32_t number)
{
    String out;
    out.setAnsiEncoding();
    appendAscii(out, "anchor");
    out.appendNumber(uint32_t(number), 16);
    out.selectAll();
    out.forceAnsi();
    return out;
}

String pictureFileName(const String& address, int32_t number)
{
    String out;
    out.setAnsiEncoding();
    appendAscii(out, "img");
    out.appendNumber(uint32_t(number), 16);
    String url;
    url.assignFrom(address);
    url.selectAll();
    url.forceAnsi();
    url.selectExtension(false);
    std::string extension = ansiBytes(url);
    // Without a '?' find gives npos and substr keeps the whole extension. With number 10, an
    // extension read as "gif?w=20" gives "imgA.gif".
    extension = extension.substr(0, extension.find('?'));
    if (!extension.empty()) {
        appendAscii(out, ".");
        appendAscii(out, extension.c_str());
    }
    out.selectAll();
    return out;
}

} // namespace feedloom
