/*
 * Turns a numbered picture of a document into a viewer element by locking the picture's bytes,
 * handing them to the controller and unlocking them again. A null result and a viewer with loaded
 * false are different failures: ReaderView::showFragment shows a message only for the second.
 */
#include "reader/app/ReaderSubViews.h"

#include "reader/app/PictureViewer.h"
#include "reader/app/ReaderController.h"

#include "reader/engine/PictureObject.h"
#include "reader/engine/library/DocumentStream.h"

namespace reader {

std::unique_ptr<foundation::WindowElement> ReaderSubViews::createPicture(FrameView& /*view*/,
                                                                         engine::LibraryDocument& document,
                                                                         int32_t picture, bool& loaded)
{
    loaded = false;
    foundation::RefPtr<engine::PictureObject> object = engine::createDocumentPicture(document, picture);
    if (!object || !object->data)
        return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!object->data->lock(data, size))
        return nullptr;
    std::unique_ptr<PictureViewer> viewer = controller_.makePictureViewer(data, size, loaded, false);
    object->data->unlock();
    return viewer;
}

} // namespace reader
