// A book's sound and video: the clips a "play_music" reference names are
// written to temporary files with a playlist that the media host plays; a
// popup viewer shows an animation or a video, or opens another file of the
// book's folder. Temporary files go to the per-user temporary folder, and
// the files a book names must lie inside its own folder.
#include "reader/app/support/AnsiBytes.h"
#include "reader/app/media/MediaHost.h"
#include "reader/app/support/ProgramStrings.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/media/VoiceRecorder.h"

#include "foundation/ui/DialogHelpers.h"
#include "platform/controls/ControlTypes.h"
#include "platform/system/FileHandle.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellOpen.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/library/Location.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace reader {

namespace {

constexpr int32_t FILE_NOT_FOUND_TEXT = 46;
constexpr int32_t CLIP_NOT_WRITTEN_TEXT = 47;
constexpr int32_t PLAYLIST_NOT_WRITTEN_TEXT = 48;
constexpr int32_t MEDIA_CAPTION = 54;
constexpr size_t MAX_REFERENCE_FILE = 255;
// The recorder sits this far left of the view's right edge.
constexpr int32_t RECORDER_OFFSET = 150;

// Two sets of clip names, so that a clip still held open under one name can be written under the
// other; clipPrefix_ is the index in use.
constexpr const char* PREFIXES[2] = {"temp1_rec", "temp2_rec"};

// The player's download page, a setting with a default.
constexpr const char* READER_SETTINGS_KEY = "Software\\InkvaleHouse\\Inkvale Reader";
constexpr const char* DOWNLOAD_PAGE_VALUE = "PlayerDownloadPage";
constexpr const char* DEFAULT_DOWNLOAD_PAGE = "https://www.inkvale.example/player/";

// The user's setting wins if the key opens and the value is a non-empty string; in any other case
// the default is returned.
std::string downloadPage()
{
    platform::RegistryKey key;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(READER_SETTINGS_KEY, key) == 0)
        if (std::optional<std::string> page = key.queryString(DOWNLOAD_PAGE_VALUE); page && !page->empty())
            return *page;
    return DEFAULT_DOWNLOAD_PAGE;
}

// A name below the book's folder: relative, no drive, no "..".
bool staysInFolder(std::string_view name)
{
    // The colon test also turns away drive-relative names such as "c:clip.wma".
    if (name.empty() || platform::isAbsolutePath(name) || (name.size() >= 2 && name[1] == ':'))
        return false;
    size_t start = 0;
    // Checks the name part by part, with either slash as separator. "a/../b" is refused at its
    // second part, while "a..b" passes because only a whole part equal to ".." counts. After a
    // trailing separator the last part is empty and the loop still ends.
    while (start <= name.size()) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::string lowerExtension(std::string_view name)
{
    std::string extension(platform::extensionOf(name));
    // Drops the leading dot, so "Clip.WMA" gives "wma". Only ASCII letters are folded, whatever
    // the locale.
    if (!extension.empty())
        extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension;
}

bool writeWhole(const std::string& path, const void* data, size_t size)
{
    platform::File file;
    if (!file.open(path, platform::FILE_FLAG_WRITE | platform::FILE_FLAG_CREATE_ALWAYS, 0))
        return false;
    // An empty file counts as written once it is created; a short write is a failure.
    return size == 0 || file.write(data, size) == size;
}

} // namespace

// The part before the first "#" is the file; after it, runs of digits are
// the numbers, ended by ";" or ",".
bool splitMusicReference(std::string_view text, std::string& file, std::vector<int32_t>& numbers)
{
    const size_t hash = text.find('#');
    if (hash == std::string_view::npos)
        return false;
    // For "clip#12;7,30" the file is "clip" and 12, 7 and 30 are appended to numbers, which is not
    // cleared first. With nothing before the "#" the file is empty.
    file.assign(text.substr(0, hash));
    int64_t value = 0;
    bool collecting = false;
    for (char c : text.substr(hash + 1)) {
        if (c >= '0' && c <= '9') {
            // Pinned at INT32_MAX at each digit, so a run of any length neither overflows the
            // 64-bit value nor the later cast. Other characters are passed over without ending the
            // run: "1a2" gives 12.
            value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
            collecting = true;
        } else if (c == ';' || c == ',') {
            // The flag tells a missing number from zero: ";;" adds nothing, "0;" adds 0.
            if (collecting)
                numbers.push_back(int32_t(value));
            value = 0;
            collecting = false;
        }
    }
    // The last number needs no separator after it.
    if (collecting)
        numbers.push_back(int32_t(value));
    return true;
}

bool ReaderController::playMusic(const foundation::ByteString& reference)
{
    std::string file;
    std::vector<int32_t> numbers;
    // A text without "#" names no clip.
    if (!splitMusicReference(reference.view(), file, numbers))
        return false;
    std::string playlist;
    if (!writePlaylist(foundation::ByteString::fromCString(file.c_str()), numbers, playlist))
        return false;
    MediaHost* media = MediaHost::current();
    if (media) {
        // Set before playing, because the host passes its owner on only when it creates its
        // window.
        if (canvas)
            media->owner = canvas->window();
        if (media->playAudio(playlist))
            return true;
    }
    // Reached when there is no media host or it could not play. The answer stays false even if the
    // user goes to the download page, since nothing was played.
    foundation::String caption, text;
    caption.setAnsiEncoding();
    if (programString(PLAYER_MISSING_TEXT, text) &&
        foundation::messageBox(canvas ? canvas->window() : nullptr, caption, text, platform::MB_YESNO) ==
            platform::IDYES)
        openInBrowser(foundation::ByteString::fromCString(downloadPage().c_str()));
    return false;
}

bool ReaderController::playMusicEx(const foundation::ByteString& reference)
{
    // The recorder appears only once the music has started.
    return playMusic(reference) && startRecorder();
}

// Copies each numbered record of a document to a clip in the temporary folder, then writes a
// playlist naming the clips in the order of numbers. The document is the file named in the
// reference or, without a name, the one being shown. The path in playlistPath is meant for use
// only when the result is true.
bool ReaderController::writePlaylist(const foundation::ByteString& fileText, const std::vector<int32_t>& numbers,
                                     std::string& playlistPath)
{
    // Whether the .wma type is registered decides the playlist's format and its file name below.
    const bool hasWmaType = [] {
        platform::RegistryKey key;
        return platform::RegistryKey(platform::RegistryHive::ClassesRoot).openKey(".wma", key) == 0;
    }();
    engine::LibraryDocument* shown = view ? view->currentDocument() : nullptr;
    std::string folder;
    // An internal location has no folder on disk; folder then stays empty, and a reference that
    // names a file is refused.
    if (shown && !shown->location.isInternal())
        folder = std::string(platform::parentOf(std::string(shown->location.text.view())));
    const std::optional<std::string> temporary = platform::specialFolder(platform::SpecialFolder::Temp);
    const std::string file(fileText.view());

    // Returns false on both ways out, so a failing step can return its result directly. The
    // separator goes between the message and the file name.
    const auto notFound = [&](const char* separator) {
        foundation::String caption, text;
        if (!resourceText(FILE_NOT_FOUND_TEXT, text))
            return false;
        caption.setAnsiEncoding();
        text.append(ansiString(separator + file));
        foundation::messageBox(canvas ? canvas->window() : nullptr, caption, text, platform::MB_ICONERROR);
        return false;
    };

    // Starts as the shown document, so a reference like "#3;4" plays records 3 and 4 of the open
    // book.
    foundation::RefPtr<engine::LibraryDocument> document(shown);
    if (!file.empty()) {
        // Sound is taken only from the book's own folder.
        if (folder.empty() || file.size() > MAX_REFERENCE_FILE || !staysInFolder(file) || !library)
            return notFound(" ");
        engine::Location location;
        if (!location.parse(foundation::ByteString::fromCString(platform::joinPath(folder, file).c_str()), nullptr))
            return false;
        // The library's own error reports are off during the search because notFound() tells the
        // user. The old setting is put back before the result is tested, so no way out skips it.
        const bool reported = library->setReportErrors(false);
        document = library->find(location, shown ? &shown->location : nullptr);
        library->setReportErrors(reported);
        if (!document)
            return notFound(" ");
    }
    // Only a reference without a file name gets here with nothing, when no document is shown.
    if (!document)
        return notFound("");
    if (!temporary) {
        messageBox(MEDIA_CAPTION, CLIP_NOT_WRITTEN_TEXT, MESSAGE_ERROR);
        return false;
    }

    std::vector<std::string> clips;
    for (size_t i = 0; i < numbers.size(); ++i) {
        foundation::RefPtr<engine::DocumentStream> stream =
            document->openRecordStream(library, document->location, numbers[i], nullptr);
        // The bytes are used only between lock and unlock, so each way out after a successful lock
        // has to unlock the stream.
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        if (!stream || !stream->lock(bytes, size))
            return notFound("");
        // A player may still hold a clip of the last play: the other name.
        std::string clip = platform::joinPath(*temporary, PREFIXES[clipPrefix_] + std::to_string(i) + ".wma");
        platform::File out;
        if (!out.open(clip, platform::FILE_FLAG_WRITE | platform::FILE_FLAG_CREATE_ALWAYS, 0)) {
            // Flips between 0 and 1, and the change is kept: later clips and the next play start
            // with the name that worked. One playlist may mix both sets, for example temp1_rec0
            // and temp2_rec1, which is why clips records the names really used.
            clipPrefix_ ^= 1;
            clip = platform::joinPath(*temporary, PREFIXES[clipPrefix_] + std::to_string(i) + ".wma");
            if (!out.open(clip, platform::FILE_FLAG_WRITE | platform::FILE_FLAG_CREATE_ALWAYS, 0)) {
                stream->unlock();
                messageBox(MEDIA_CAPTION, CLIP_NOT_WRITTEN_TEXT, MESSAGE_ERROR);
                return false;
            }
        }
        const bool written = size == 0 || out.write(bytes, size) == size;
        stream->unlock();
        out.close();
        if (!written) {
            messageBox(MEDIA_CAPTION, CLIP_NOT_WRITTEN_TEXT, MESSAGE_ERROR);
            return false;
        }
        clips.push_back(std::move(clip));
    }

    std::string list;
    // The Asx form carries full paths. The other form lists bare file names, so its playlist has
    // to lie in the same folder as the clips.
    if (hasWmaType) {
        list = "<Asx>";
        for (const std::string& clip : clips)
            list += "<Entry>\n<Ref href=\"" + clip + "\" />\n</Entry>\n";
        list += "</Asx>";
    } else {
        list = "[Pocket WMP Playlist File v1.0]\r\n[Tracks]\r\n";
        for (const std::string& clip : clips)
            list += std::string(platform::fileNameOf(clip)) + "\r\n";
        list += "[Settings]\r\nCurrentTrack=0\r\n";
    }
    playlistPath = platform::joinPath(*temporary, hasWmaType ? "playlist.wma" : "playlist.pmp");
    if (!writeWhole(playlistPath, list.data(), list.size())) {
        messageBox(MEDIA_CAPTION, PLAYLIST_NOT_WRITTEN_TEXT, MESSAGE_ERROR);
        return false;
    }
    return true;
}

bool ReaderController::startRecorder()
{
    VoiceRecorder* recorder = VoiceRecorder::current();
    if (!recorder || !canvas || !view)
        return false;
    const foundation::Rect& r = view->bounds();
    // With bounds at x 0 and width 1000 the recorder is placed at x 850, level with the view's
    // top.
    recorder->show(this, {r.x + r.width - RECORDER_OFFSET, r.y}, true);
    return recorder->shown != 0;
}

// Compares the lower-cased extension exactly, so "CLIP.AVI" is a video. Sound in a wma file counts
// as video too and gets the visible player; NONE sends the caller on to opening the file by its
// type.
PopupMedia popupMediaOf(std::string_view file)
{
    static constexpr struct {
        std::string_view extension;
        PopupMedia kind;
    } MEDIA[] = {
        {"swf", PopupMedia::ANIMATION}, {"wma", PopupMedia::VIDEO}, {"avi", PopupMedia::VIDEO},
        {"mpg", PopupMedia::VIDEO},     {"mpeg", PopupMedia::VIDEO}, {"wmv", PopupMedia::VIDEO},
    };
    const std::string extension = lowerExtension(file);
    for (const auto& m : MEDIA)
        if (extension == m.extension)
            return m.kind;
    return PopupMedia::NONE;
}

bool ReaderController::startPopupViewer(const foundation::ByteString& fileText, int32_t width, int32_t height)
{
    engine::LibraryDocument* shown = view ? view->currentDocument() : nullptr;
    if (!shown || shown->location.isInternal())
        return false;
    const std::string file(fileText.view());
    const std::string folder(platform::parentOf(std::string(shown->location.text.view())));
    // Without the book's folder there is nothing the name can be read in.
    if (folder.empty() || file.empty())
        return false;
    const std::string path = platform::joinPath(folder, file);
    const PopupMedia kind = popupMediaOf(file);
    if (kind != PopupMedia::NONE) {
        MediaHost* media = MediaHost::current();
        if (!media)
            return false;
        // Both are set before the play call, as the host reads them when it creates its window; a
        // window that already exists keeps its size and place.
        media->rect = {200, 200, width, height};
        media->owner = canvas ? canvas->window() : nullptr;
        return kind == PopupMedia::VIDEO ? media->playVideo(path) : media->playFlash(path);
    }
    // Programs are never started from here; other files only from the
    // book's folder, and only when they are plain files.
    if (lowerExtension(file) == "exe" || !staysInFolder(file) || !platform::isRegularFile(path) ||
        platform::isProgramFile(path))
        return false;
    // Comes after the checks, so a refused name leaves full-screen mode as it is.
    leaveFullScreen();
    return platform::shellOpen(path);
}

} // namespace reader
