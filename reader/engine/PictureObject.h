// A picture in the laid-out text: a counted stream over the picture's bytes
// (a record of a book, a picture file, an entry of the common images), the
// kind and natural size its decoder reports, and where it came from, so a
// picture shown smaller than it is can be opened whole when clicked.
#pragma once

#include "foundation/geometry/LinkValue.h"
#include "reader/engine/EmbeddedObject.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/Location.h"

namespace engine {

class DocumentLibrary;
class LibraryDocument;

enum PictureImageKind : int32_t { PICTURE_BMP = 1, PICTURE_GIF = 2 };

class PictureObject final : public EmbeddedObject {
public:
    // Takes the stream and reads the picture's kind and size; false (the
    // stream dropped) for data the decoder refuses, a size of 0 or one
    // past the decoder's limit.
    bool attach(foundation::RefPtr<DocumentStream> stream);

    bool draw(foundation::Canvas& canvas, const foundation::Rect& box, const foundation::Rect* clip) override;
    bool naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect) override;
    // Reduced (and true) when the picture has no link and is shown smaller
    // than it is in either direction.
    bool place(LayoutEngine* layout, const foundation::Size& size, const ElementStyle& style) override;
    void setBounds(const foundation::Rect& r) override { bounds = r; }
    bool hasHitBehaviour() override { return reduced; }
    void activate(ObjectActivationView* view, const foundation::Point& point) override;
    bool pictureReference(foundation::ByteString* text) override;

    int32_t imageKind = 0;
    foundation::Size natural;
    uint8_t flag = 0;
    foundation::RefPtr<DocumentStream> data;
    Location location; // where the picture came from
    int32_t pictureNumber = -1;
    foundation::Rect bounds;
    foundation::Size givenSize;
    foundation::RefPtr<foundation::LinkValue> link;
    bool reduced = false;
};

// Picture n of the common images; null when there is none or it cannot be read.
foundation::RefPtr<PictureObject> createLibraryPicture(DocumentLibrary& library, int32_t n);
// Record picture n of a document.
foundation::RefPtr<PictureObject> createDocumentPicture(LibraryDocument& document, int32_t n);
// The picture a location text names, relative to base: "$n" selects picture
// n of the located document, else its default stream. The library shows no
// open errors meanwhile.
foundation::RefPtr<PictureObject> createLocationPicture(DocumentLibrary& library, const foundation::ByteString& text,
                                                        const Location* base);

} // namespace engine
