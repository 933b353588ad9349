// Picture objects and their three factories. The decoder only parses here
// (kind and size); the canvas decodes when the picture is drawn.
#include "reader/engine/PictureObject.h"

#include "foundation/image/ImageDecoder.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/Style.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"

#include <new>

namespace engine {

using foundation::ByteString;
using foundation::RefPtr;

namespace {

// A location the object keeps: its text in a buffer of its own, since the
// caller's may view a token block that goes away.
bool keepLocation(Location& out, const Location& from)
{
    out.kind = from.kind;
    out.id = from.id;
    out.text.release();
    // An empty text needs no copy and counts as success; false means the append failed, and the
    // factories then drop the picture.
    return from.text.isEmpty() || out.text.appendBytes(from.text.data(), from.text.length());
}

RefPtr<PictureObject> pictureOver(RefPtr<DocumentStream> stream)
{
    // A null stream is accepted here, so the factories can pass on the result of an open without
    // checking it first.
    if (!stream)
        return nullptr;
    RefPtr<PictureObject> picture(new (std::nothrow) PictureObject);
    if (!picture || !picture->attach(std::move(stream)))
        return nullptr;
    return picture;
}

} // namespace

bool PictureObject::attach(RefPtr<DocumentStream> stream)
{
    // The stream is stored before it is checked, so data is non-null afterwards only if the
    // picture proved usable; draw and naturalSize rely on that.
    data = std::move(stream);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    bool usable = false;
    if (data && data->lock(bytes, size)) {
        foundation::ImageDecoder decoder(bytes, size);
        const int32_t w = decoder.width(), h = decoder.height();
        const int32_t kind = decoder.kind() == foundation::IMAGE_GIF   ? PICTURE_GIF
                             : decoder.kind() == foundation::IMAGE_BMP ? PICTURE_BMP
                                                                       : 0;
        // The product is taken in 64 bits because it can pass the 32-bit range: 70000 by 70000 is
        // 4,900,000,000 pixels. Testing w and h for above 0 first keeps a negative size from
        // turning into a huge unsigned one.
        if (decoder.isValid() && kind && w > 0 && h > 0 &&
            uint64_t(w) * uint64_t(h) <= foundation::ImageDecoder::MAX_PIXELS) {
            imageKind = kind;
            natural = {w, h};
            usable = true;
        }
        // The decoder works on the locked bytes, so the lock is held until kind and size have been
        // copied out, and given back before the stream may be dropped.
        data->unlock();
    }
    if (!usable)
        data.reset();
    return usable;
}

bool PictureObject::draw(foundation::Canvas& canvas, const foundation::Rect& box, const foundation::Rect* clip)
{
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (!data || !data->lock(bytes, size))
        return false;
    const bool drawn = canvas.drawImage(box, clip ? *clip : box, bytes, size);
    data->unlock();
    return drawn;
}

bool PictureObject::naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect)
{
    size = natural;
    skipWhenEmpty = true;
    keepAspect = true;
    return bool(data);
}

bool PictureObject::place(LayoutEngine*, const foundation::Size& size, const ElementStyle& style)
{
    givenSize = size;
    link = style.link;
    // One smaller side is enough: a 400 by 300 picture placed at 200 by 300 is reduced. With a
    // link it never is, so hasHitBehaviour answers false and activate does nothing.
    reduced = !link && (size.width < natural.width || size.height < natural.height);
    return reduced;
}

void PictureObject::activate(ObjectActivationView* view, const foundation::Point&)
{
    if (!reduced || !view)
        return;
    ByteString reference;
    // The location text is written first and the picture number appended to it, so picture 12 ends
    // the reference with "$12". If either step fails, nothing is opened.
    if (location.toText(reference) && pictureReference(&reference))
        view->openRelativeLocation(reference);
}

bool PictureObject::pictureReference(ByteString* text)
{
    // The number is still -1 for a common image, or when the location text named no record; such a
    // picture has no reference, and activate leaves it alone even when reduced.
    if (pictureNumber < 0 || location.isInternal())
        return false;
    if (text && !(text->appendBytes("$", 1) && text->appendNumber(uint32_t(pictureNumber), 10)))
        return false;
    return true;
}

RefPtr<PictureObject> createLibraryPicture(DocumentLibrary& library, int32_t n)
{
    return pictureOver(library.openPicture(n));
}

RefPtr<PictureObject> createDocumentPicture(LibraryDocument& document, int32_t n)
{
    RefPtr<PictureObject> picture = pictureOver(document.openRecordStream(nullptr, document.location, n, nullptr));
    if (!picture || !keepLocation(picture->location, document.location))
        return nullptr;
    picture->pictureNumber = n;
    return picture;
}

RefPtr<PictureObject> createLocationPicture(DocumentLibrary& library, const ByteString& text, const Location* base)
{
    Location where;
    if (!where.parse(text, base))
        return nullptr;
    int32_t number = -1;
    ByteString rest;
    // Text without a record number leaves -1, which selects the document's default stream below.
    if (!parseRecordNumber(text, number, rest))
        number = -1;
    // A missing picture is no message to the user: the page goes on without it.
    const bool reported = library.setReportErrors(false);
    RefPtr<DocumentStream> stream =
        number >= 0 ? library.openRecordStream(where, number, nullptr) : library.openDocumentStream(where, nullptr);
    // The earlier setting is put back right after the open, before any return, so a failed open
    // cannot leave error reports switched off.
    library.setReportErrors(reported);
    RefPtr<PictureObject> picture = pictureOver(std::move(stream));
    if (!picture || !keepLocation(picture->location, where))
        return nullptr;
    picture->pictureNumber = number;
    return picture;
}

} // namespace engine
