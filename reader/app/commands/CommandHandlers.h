// What the commands of links and scripts ask of the window's controller
// (rather than of its view). The controller implements it; tests record it.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace reader {

class CommandHandlers {
public:
    virtual ~CommandHandlers() = default;

    virtual int32_t runMenuCommand(int32_t id) = 0;
    virtual void showTextPopup(const std::string& text, int32_t mode, const foundation::Point& at) = 0;
    // Only http and https addresses reach the browser.
    virtual void openInBrowser(const foundation::ByteString& address) = 0;
    // A Yes/No box: the text, then what it is about, one line each. True for Yes.
    virtual bool confirmCommand(int32_t textId, const std::vector<foundation::ByteString>& details) = 0;

    virtual bool showNoteTip(int32_t note, const foundation::Point& at) = 0;
    virtual bool editNote(uint32_t note) = 0;
    virtual bool bookmarkDetails(uint32_t note) = 0;
    // The delete of a page that shows no store of its own (the bookmark list).
    virtual bool deleteListedAnnotation(uint32_t note) = 0;
    virtual bool bookDetails(const foundation::ByteString& path) = 0;
    virtual bool editCategory(uint32_t category) = 0;
    virtual bool createCategory() = 0;
    // An empty name: the default list.
    virtual bool cartAdd(const foundation::ByteString& name, const foundation::ByteString& item) = 0;
    virtual bool cartRemove(const foundation::ByteString& name, int32_t item) = 0;
    virtual bool cartReset(const foundation::ByteString& name) = 0;
    virtual bool cartSubmit(const foundation::ByteString& first, const foundation::ByteString& second) = 0;
    virtual bool sendToDevice(const foundation::ByteString& book, const foundation::ByteString& device) = 0;
    virtual bool playMusic(const foundation::ByteString& file) = 0;
    virtual bool playMusicEx(const foundation::ByteString& file) = 0;
    virtual bool startRecorder() = 0;
    // The media file in a popup player grown by width and height.
    virtual bool startPopupViewer(const foundation::ByteString& file, int32_t width, int32_t height) = 0;
};

// Yes/No texts of the confirmations asked for commands from book content.
constexpr int32_t CONFIRM_CAPTION = 270;
constexpr int32_t CONFIRM_START_PROGRAM = 271;
constexpr int32_t CONFIRM_OPEN_FILE = 272;
constexpr int32_t CONFIRM_SEND_TO_DEVICE = 273;
constexpr int32_t CONFIRM_DELETE_ANNOTATION = 274;
constexpr int32_t CONFIRM_SUBMIT_CART = 275;
constexpr int32_t CONFIRM_BOOK_DETAILS = 276;
constexpr int32_t CONFIRM_QUESTION = 277;

} // namespace reader
