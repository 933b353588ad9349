// The hub of one reader window: the font-name table the canvas draws with,
// the window's layout and bars, and message boxes with resource texts.
#pragma once

#include "reader/app/commands/CommandHandlers.h"

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"
#include "foundation/ui/Canvas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class AnnotationStore;
class AppFiles;
class GlobalStore;
} // namespace foundation

namespace platform {
class PathArg;
}

namespace engine {
class DocumentLibrary;
class InteractionLog;
class LibraryCallback;
class LibraryDocument;
class Location;
struct TextRange;
} // namespace engine

namespace reader {

class FrameView;
class PictureViewer;
class ReaderBars;
class ReaderPopups;
class ReaderPreferences;
class ReaderView;
class SkinnedDialog;

struct FontNameEntry {
    uint8_t bitmapFont = 0; // 1: drawn with the bitmap font of that file
    foundation::String face;
};

constexpr uint32_t FONT_TABLE_LIMIT = 256;
constexpr uint32_t FIRST_DOCUMENT_FONT = 8;

enum MessageKind { MESSAGE_INFORMATION = 0, MESSAGE_WARNING = 1, MESSAGE_ERROR = 2 };

class ReaderController final : public foundation::FontNameTable, public CommandHandlers {
public:
    ReaderController();
    ~ReaderController() override;
    ReaderController(const ReaderController&) = delete;
    ReaderController& operator=(const ReaderController&) = delete;

    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override;
    bool clearTypeEnabled() const override { return false; }

    // The index of a face met in a document: an existing one (ASCII case
    // ignored) from 8 on, else a new entry; 0 once the table is full.
    uint8_t fontIndexOf(const foundation::String& name);
    void setFontEntry(uint8_t index, bool bitmap, const foundation::String& face);
    uint32_t fontCount() const { return uint32_t(fontNames.size()); }

    // Nothing is shown when a text is missing (caption -1: none).
    void messageBox(int32_t captionId, int32_t textId, int32_t kind);
    // The text followed, on a line of its own, by what it is about (a path).
    void messageBoxAbout(int32_t captionId, int32_t textId, const foundation::String& detail, int32_t kind);
    engine::Location* currentLocation() const;

    void setBounds(const foundation::Rect& rect);
    void relayout();
    bool showBars(bool shown, bool force);
    void showBarsInitially() { showBars(true, true); }
    void setBarsAllowed(bool allowed, bool applyNow);
    void toggleBars() { showBars(!barsShown, false); }
    void refreshBars();
    // The bars for what the view shows now (null: pages), then the menus
    // and the layout.
    void onDocumentOpened(engine::LibraryDocument* document);
    void presentDocument(engine::LibraryDocument* document);
    void closeWindow();
    // Performs a menu command (0-59) on the view, its active element, the
    // dialogs or the hand-offs; other ids do nothing. The value is 0.
    int32_t runMenuCommand(int32_t id) override;
    // What can be done with the view's selection, as a list at the point;
    // nothing shows when nothing applies.
    void showSelectionMenu(FrameView& shown, const engine::TextRange& range, const foundation::ByteString& text,
                           const foundation::Point& at);
    // The list menu with {command, text id} items at the point (alignment
    // 0: its left edge there, else its right edge), kept inside the window.
    void showListMenu(const foundation::Point& at, int32_t alignment,
                      const std::vector<std::pair<int32_t, int32_t>>& items);
    // The selected word in a dictionary: the entry, a list of entries, or
    // a message saying why there is none.
    bool lookUpSelection();
    // A viewer of picture data with the window's background (the view's
    // picture sub-view); null without a canvas. onCanvas: attached to the
    // canvas when it loaded.
    std::unique_ptr<PictureViewer> makePictureViewer(const uint8_t* data, size_t length, bool& loaded,
                                                     bool onCanvas);
    // The element that takes the element commands: the view's active
    // element (its page or sub-view).
    foundation::WindowElement* shownElement() const;
    // The message popups; nothing shows without a canvas. The tip mode
    // changes nothing.
    void showTextPopup(const std::string& text, int32_t mode, const foundation::Point& at) override;
    void showBusyMessage(int32_t textId);
    void showBusyMessageWith(int32_t textId, const std::vector<std::string>& arguments);
    void hideBusyMessage();
    ReaderPopups* ensurePopups();
    // The user's browser (the ".htm" association) with the address; only
    // http and https addresses go there.
    void openInBrowser(const foundation::ByteString& address) override;
    bool confirmCommand(int32_t textId, const std::vector<foundation::ByteString>& details) override;

    // Handlers of the command links.
    bool showNoteTip(int32_t note, const foundation::Point& at) override;
    bool editNote(uint32_t note) override;
    // The bookmark list's links, on the last book's store: its text in the
    // note dialog, to be changed; deleting it after a Yes.
    bool bookmarkDetails(uint32_t note) override;
    bool deleteListedAnnotation(uint32_t note) override;
    // Deletes the book or changes its category.
    bool bookDetails(const foundation::ByteString& path) override;
    bool editCategory(uint32_t category) override;
    bool createCategory() override;
    // The interaction log's cart list (made under the name on first use).
    bool cartAdd(const foundation::ByteString& name, const foundation::ByteString& item) override;
    bool cartRemove(const foundation::ByteString& name, int32_t item) override;
    // True also for an empty list, which is not reloaded.
    bool cartReset(const foundation::ByteString& name) override;
    // Only the "interactions" list is submitted: the cart page with the title.
    bool cartSubmit(const foundation::ByteString& name, const foundation::ByteString& title) override;
    // The options dialog over the rectangle (client coordinates); the
    // preferences are applied on OK.
    void showOptions(const foundation::Rect& over);
    // A book's sound, "file#n;n,n": the clips (numbered as pictures) of
    // the file beside the book, or of the book shown when the file part is
    // empty, played as one playlist. A missing player offers its download
    // page. The Ex form then opens the recorder.
    bool playMusic(const foundation::ByteString& reference) override;
    bool playMusicEx(const foundation::ByteString& reference) override;
    // The clips as temporary files and their playlist (ASX when ".wma" is
    // a registered type, else the pocket list), in the per-user temporary
    // folder; false after the message saying what failed.
    bool writePlaylist(const foundation::ByteString& file, const std::vector<int32_t>& numbers,
                       std::string& playlistPath);
    // The voice recorder over the top right of the view.
    bool startRecorder() override;
    // An animation or video of the book's folder in the media popup, or
    // another plain file of that folder opened by the desktop; never a
    // program.
    bool startPopupViewer(const foundation::ByteString& file, int32_t width, int32_t height) override;
    // Another program with its arguments (split as a command line would
    // be); the outside dictionary program takes the word through its window
    // instead, and a program that is no program file is opened as a
    // document. Failures are silent.
    void startExternalProgram(const foundation::ByteString& program, const foundation::ByteString& arguments);
    // The text as Unicode text and as ANSI text; nothing for an empty text
    // or when the clipboard cannot be opened.
    void copyText(const foundation::String& text);
    // An existing book to the device-send job of a second reader
    // ("quillox") or to the launcher of the other handhelds; true when a
    // program was started.
    bool sendToDevice(const foundation::ByteString& bookPath, const foundation::ByteString& device) override;
    // The open-file dialog; true with the path when a file was chosen.
    bool chooseBookFile(foundation::String& path);

    // How often the window was laid out (for those who watch it).
    uint32_t layoutCount() const { return layoutCount_; }

    std::vector<FontNameEntry> fontNames;
    foundation::AppFiles* appFiles = nullptr;
    ReaderView* view = nullptr;
    foundation::Canvas* canvas = nullptr;
    uint8_t barsShown = 0;
    uint8_t barsAllowed = 1;
    engine::DocumentLibrary* library = nullptr;
    engine::LibraryCallback* libraryCallback = nullptr;
    engine::InteractionLog* interactionLog = nullptr;
    ReaderPreferences* preferences = nullptr;
    foundation::GlobalStore* globalStore = nullptr;
    foundation::Rect bounds;
    uint8_t layoutFrozen = 0;
    std::unique_ptr<ReaderBars> bars;
    std::unique_ptr<ReaderPopups> popups;

private:
    bool resourceText(int32_t id, foundation::String& out) const;
    void leaveFullScreen();
    bool startProgram(const platform::PathArg& program, const std::vector<std::string>& arguments);
    // Menu command steps.
    // A dialog over the view, with the interface texts and pictures.
    void prepareDialog(SkinnedDialog& dialog);
    void searchDocument();
    void askBookmarkText();
    void askPage();
    void showContents();
    void noteCommand(int32_t style);
    void removeHighlights();
    void linkToHere();
    bool webAddress(foundation::ByteString& out) const;
    foundation::String programFile(const char* folder, const char* name) const;
    bool navigateToFile(const foundation::String& path);
    // The annotation store of the preferences' last book, read-write.
    bool openLastBookStore(foundation::AnnotationStore& store) const;
    // The note dialog over the view, offering the text; false on cancel,
    // else what was typed (empty when the text was cleared).
    bool askNoteText(const char16_t* units, uint32_t count, std::u16string& typed);
    // Menu command 55: the last book to the launcher; what is missing is said.
    void sendLastBookToDevice();
    // The launcher that sends books, as the install step registered it;
    // empty when none is.
    std::string deviceSender() const;
    // The look-up's message: no dictionary (or no selection) to look in.
    void showNoDictionary(const foundation::Rect* selected);
    ReaderBars* ensureBars();
    uint32_t layoutCount_ = 0;
    foundation::Rect pageRect_; // what the bars left at the last layout
    uint32_t clipPrefix_ = 0;   // which of the two clip names is tried first
};

// Splits a "play_music" reference at its first "#" into the file and the
// numbers after it (runs of digits ended by ";" or ","; a run too large
// for 31 bits is the largest value). False when there is no "#".
bool splitMusicReference(std::string_view text, std::string& file, std::vector<int32_t>& numbers);

// What a popup viewer hands to the media host, by the file's extension (in
// any case); NONE: another program would open it.
enum class PopupMedia { NONE, ANIMATION, VIDEO };
PopupMedia popupMediaOf(std::string_view file);

} // namespace reader
