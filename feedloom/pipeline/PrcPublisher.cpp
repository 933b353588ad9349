/*
 * Builds a book in two stages: the package's documents are joined into one intermediate file,
 * which PrcWriter then turns into text records, followed by the pictures and audio. Links and
 * pictures are first written with fixed-width placeholders, while links_, images_ and anchors_
 * note their byte positions. Once the last document is in, links are matched to anchors and the
 * placeholders are overwritten in place. Since positions are offsets in the intermediate file,
 * characters waiting in buffer_ must be flushed before a position is taken.
 */
#include "feedloom/pipeline/PrcPublisher.h"

#include "feedloom/core/Utf8Text.h"
#include "feedloom/pipeline/InterfaceText.h"
#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PathResolver.h"
#include "feedloom/pipeline/PrcWriter.h"
#include "feedloom/pipeline/PublisherFiles.h"
#include "feedloom/pipeline/StyleSheet.h"
#include "feedloom/pipeline/TagReader.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace feedloom {

namespace {

// Characters that put gathers before they go to the intermediate file.
constexpr size_t BUFFER_SIZE = 1023;

// Intermediate files of publications running at the same time get distinct numbers.
std::atomic<uint32_t> intermediateCounter {0};

// Changes ASCII letters alone; other bytes pass through, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes are compared as unsigned, so the order does not depend on the signedness of char. A text
// that is a prefix of the other comes first: "ab" before "ABC".
int compareNoCase(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(upper(a[i])), y = static_cast<unsigned char>(upper(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Orders by path, then by anchor. Links and anchors are both sorted with it and also compared with
// each other, and the merge in resolveLinks works because it is one order for both types.
template <typename A, typename B>
bool keyLess(const A& a, const B& b)
{
    int byPath = compareNoCase(a.path, b.path);
    return byPath != 0 ? byPath < 0 : compareNoCase(a.anchor, b.anchor) < 0;
}

// REL holds a list of words, so "alternate stylesheet" counts too. Doubled blanks give an empty
// word, which matches nothing.
bool isStyleSheetRel(const std::string& rel)
{
    size_t at = 0;
    while (at < rel.size()) {
        size_t end = rel.find_first_of(" \t\r\n", at);
        if (end == std::string::npos)
            end = rel.size();
        if (equalsNoCase(rel.substr(at, end - at), "stylesheet"))
            return true;
        at = end + 1;
    }
    return false;
}

// Returns the location in PathResolver's spelling, which lets results be compared as strings. The
// anchor is not part of it and is handed out separately when the caller asks.
std::string resolve(const std::string& base, const std::string& reference, std::string* anchor = nullptr)
{
    PathResolver resolver;
    resolver.setBase(base);
    resolver.apply(reference);
    if (anchor)
        *anchor = resolver.anchor();
    return resolver.toString();
}

} // namespace

PrcPublisher::PrcPublisher(const OebPackage& package) : package_(package) {}

PrcPublisher::~PrcPublisher()
{
    delete styleSheet_;
    // Closed before the folder goes, because Windows does not delete a file that is open in the
    // usual way.
    intermediate_.close();
    if (!workFolder_.empty() && !keepIntermediate_)
        platform::deleteTree(workFolder_);
}

void PrcPublisher::appendWarning(const std::string& message)
{
    warnings_.push_back(message);
}

// A message that would bring the text to MAX_ERROR_TEXT is dropped whole; a shorter one after it
// may still fit.
void PrcPublisher::appendError(const std::string& message)
{
    if (errorText_.size() + message.size() + 3 < MAX_ERROR_TEXT)
        errorText_ += message + " / ";
}

std::string PrcPublisher::infoLabel(const std::string& name)
{
    if (equalsNoCase(name, "dc:Creator"))
        return interfaceText(TEXT_INFO_AUTHOR);
    if (equalsNoCase(name, "dc:Title"))
        return interfaceText(TEXT_INFO_TITLE);
    if (equalsNoCase(name, "dc:Date"))
        return interfaceText(TEXT_INFO_DATE);
    if (equalsNoCase(name, "dc:Rights"))
        return interfaceText(TEXT_INFO_LICENSE);
    // Other names holding the prefix lose their first three characters: dc:Publisher becomes
    // Publisher.
    if (name.find("DC:") != std::string::npos || name.find("dc:") != std::string::npos)
        return name.size() > 3 ? name.substr(3) : "";
    return name;
}

// The intermediate file must be complete, patched and closed before the writer opens it as its
// source. On failure the reason is in errorText_, and the destructor clears the work folder unless
// intermediates are kept.
bool PrcPublisher::generate(const char* targetPath, int32_t compression, int32_t bookType, int32_t codePage)
{
    errorText_.clear();
    warnings_.clear();
    codePage_ = codePage;
    if (!writeIntermediateFile(bookType))
        return false;
    PrcWriter writer;
    std::string title;
    package_.metadataValue("dc:Title", title);
    writer.setTitle(title.substr(0, 255).c_str());
    writer.setTargetPath(targetPath);
    writer.setCompression(compression);
    writer.setSourcePath(intermediatePath_.c_str());
    // The writer is told the number of picture and audio records in advance. imageCount_ counts
    // distinct pictures, not references, and so agrees with the loop below, which skips repeats.
    if (!writer.open(static_cast<uint32_t>(imageCount_) + static_cast<uint32_t>(audio_.size()), bookType, codePage)) {
        appendError(writer.message());
        return false;
    }
    while (writer.writeNextTextRecord()) {
    }
    // New pictures were appended in the order of their numbers, so the n-th one written here is
    // the one the text calls recindex n.
    for (const ImageReference& image : images_)
        if (image.first)
            writer.writeImage(image.path.c_str());
    for (const std::string& audio : audio_)
        writer.writeAudio(audio.c_str());
    if (!writer.close()) {
        appendError(writer.message());
        return false;
    }
    if (!keepIntermediate_)
        deleteFile(intermediatePath_.c_str());
    return true;
}

// Failing to get a temporary file ends the search at once; failing to create the folder leads to
// another try under a new name, up to eight in all. A folder that is already set is kept.
bool PrcPublisher::makeWorkFolder()
{
    for (int attempt = 0; attempt < 8 && workFolder_.empty(); ++attempt) {
        std::optional<std::string> file = platform::makeTempFile("publish");
        if (!file)
            return false;
        // The temporary file serves to obtain a unique name. The folder takes that name with ".d"
        // added, and the file itself is removed.
        std::string folder = *file + ".d";
        platform::deleteFile(*file);
        if (platform::createDirectory(folder))
            workFolder_ = folder;
    }
    return !workFolder_.empty();
}

// Runs the first stage: head, spine documents in reading order, info page, then links and
// placeholders. Plain text books get no head, info page or closing tags. A spine document that
// cannot be converted ends the whole run.
bool PrcPublisher::writeIntermediateFile(int32_t bookType)
{
    bookType_ = bookType;
    const int charset = package_.charsetCode();
    PathResolver base;
    base.setBase(package_.packagePath());
    // Taken from the resolved spelling, because isInsidePackageFolder compares it byte for byte
    // with resolved paths.
    packageFolder_ = folderOf(base.toString());
    const uint32_t number = intermediateCounter.fetch_add(1) + 1;
    if (!makeWorkFolder()) {
        appendError("Error while creating the intermediate file");
        return false;
    }
    intermediatePath_ = workFolder_ + "/PRCtemp_" + std::to_string(number) + ".tmp";
    // The one handle is written, read back by anchorPosition and overwritten by patchPlaceholders,
    // so the mode has to allow all three.
    if (!openFile(intermediate_, intermediatePath_.c_str(), 3)) {
        appendError("Error while creating the intermediate file");
        return false;
    }
    if (bookType != BOOK_TYPE_PLAIN_TEXT)
        writeHead(charset);
    for (const OebPackage::SpineItem& item : package_.spine()) {
        const OebPackage::ManifestItem* manifest = package_.manifestOf(item);
        // A spine entry without a manifest item names no file and is passed over.
        if (!manifest)
            continue;
        if (!convertDocument(resolve(package_.packagePath(), manifest->href))) {
            closeFile(intermediate_);
            return false;
        }
    }
    if (bookType != BOOK_TYPE_PLAIN_TEXT) {
        if (!writeInfoPage()) {
            closeFile(intermediate_);
            return false;
        }
        write("</BODY></HTML>");
    }
    for (const OebPackage::ManifestItem& audio : package_.audioItems())
        if (hasSuffix(audio.href, "wma") || hasSuffix(audio.href, "mp3"))
            audio_.push_back(resolve(package_.audioBasePath(), audio.href));
    // This has to wait for the last document, since a link may point forward to an anchor not yet
    // written. The targets found here are what patchPlaceholders writes.
    resolveLinks();
    patchPlaceholders();
    closeFile(intermediate_);
    return true;
}

void PrcPublisher::writeHead(int charsetCode)
{
    write("<HTML><HEAD>");
    if (charsetCode == 200)
        write("<META content=\"text/html;charset=big5\">");
    else if (charsetCode == 201)
        write("<META content=\"text/html;charset=gb\">");
    package_.writeMetadata(intermediate_);
    // The guide goes through the document converter so its references become links.
    std::string guidePath = workFolder_ + "/guide.htm";
    {
        PublisherFile guide;
        if (openFile(guide, guidePath.c_str(), 2)) {
            // convertHtml rejects a document without a BODY tag, so the guide is wrapped as a full
            // page.
            writeText(guide, "<HTML><BODY>");
            package_.writeGuide(guide);
            // The HREF makes handleTag treat this tag as a link. Its target, the info page, is
            // written after the spine, so the placeholder is filled in at the very end.
            writeText(guide, "<metadata href=\"xyz_metadata.htm\" /></BODY></HTML>");
        }
    }
    PathResolver guideLocation;
    guideLocation.setBase(guidePath);
    convertDocument(guideLocation.toString());
    deleteFile(guidePath.c_str());
    write("</HEAD><BODY>");
}

bool PrcPublisher::writeInfoPage()
{
    std::string html = "<html><body><h1 align=\"center\">eBook Info</h1><br>";
    // Entries lacking a name or a value are left out. Names and values are escaped, as they go
    // into markup that is parsed again.
    for (const OebPackage::MetadataItem& item : package_.metadata())
        if (!item.name.empty() && !item.value.empty())
            html += "<b>" + escapeMarkup(infoLabel(item.name)) + ":</b></br><blockquote>" + escapeMarkup(item.value) +
                    "</blockquote><br>";
    html += "</body></html>";
    return convertGenerated("xyz_metadata.htm", html);
}

// Writes the page into the work folder, converts it like any document and deletes it again. Going
// this way gives the page a start anchor under its own path, which links can find.
bool PrcPublisher::convertGenerated(const std::string& name, const std::string& html)
{
    std::string path = workFolder_ + "/" + name;
    {
        PublisherFile file;
        if (!openFile(file, path.c_str(), 2) || !writeText(file, html.c_str()))
            return false;
    }
    // The same spelling as the guide's reference to it resolves to.
    PathResolver guide;
    guide.setBase(workFolder_ + "/guide.htm");
    guide.apply(name);
    bool converted = convertDocument(guide.toString());
    deleteFile(path.c_str());
    return converted;
}

// The suffix decides: txt is copied as it is, htm and html are converted, and anything else is
// passed over as a success, so that it does not stop the book.
bool PrcPublisher::convertDocument(const std::string& path)
{
    if (hasSuffix(path, "txt")) {
        PublisherFile file;
        if (!openFile(file, readablePath(path, false).c_str(), 1)) {
            appendError("The file " + path + ", referenced in the Manifest is not available");
            return false;
        }
        char chunk[4096];
        for (;;) {
            uint32_t n = file.read(chunk, sizeof chunk);
            if (n == 0)
                break;
            // The byte 0x1A is the old DOS end-of-text mark: what stands before it is copied, and
            // reading stops there.
            const char* end = std::find(chunk, chunk + n, '\x1A');
            // This bypasses buffer_, which is empty here because convertHtml flushes before it
            // returns.
            writeBytes(intermediate_, chunk, static_cast<uint32_t>(end - chunk));
            if (end != chunk + n)
                break;
        }
        return true;
    }
    if (hasSuffix(path, "htm") || hasSuffix(path, "html"))
        return convertHtml(path);
    return true;
}

// Reads the file once, front to back: the head yields a style sheet but no output, then the body
// is copied with its tags rewritten. The rule drawn at the end separates the document from the
// next.
bool PrcPublisher::convertHtml(const std::string& path)
{
    PublisherFile file;
    if (!openFile(file, readablePath(path, true).c_str(), 1)) {
        appendError("The file " + path + ", referenced in the Manifest is not available");
        return false;
    }
    TagReader tag;
    // The head: style blocks and linked style sheets.
    for (;;) {
        int result = tag.nextTag(file);
        if (result == CHAR_END) {
            appendError("The file " + path + ", referenced in the Manifest is not a valid OEB Document : no tag <BODY> found");
            return false;
        }
        if (result != 0)
            continue;
        if (tag.isTag("BODY"))
            break;
        if (tag.isTag("STYLE")) {
            // The object is owned through a raw pointer, so the old sheet is freed first. Of
            // several sheets in a head, the last one read applies.
            delete styleSheet_;
            styleSheet_ = new StyleSheet;
            styleSheet_->read(file);
        } else if (tag.isTag("LINK") && tag.hasAttribute("REL") && tag.hasAttribute("HREF")) {
            // Icons, canonical addresses and the like say nothing about the text.
            if (!isStyleSheetRel(tag.attributeValue("REL")))
                continue;
            std::string cssPath = resolve(path, tag.attributeValue("HREF").substr(0, 255));
            // A web book's pages name their style sheets themselves: only
            // what lies in the book's own folder is read, never another
            // local file.
            if (bookType_ == BOOK_TYPE_GAZZEL && !isInsidePackageFolder(cssPath)) {
                appendWarning("Style sheet " + cssPath + " outside the book's folder not read, in document " + path);
                continue;
            }
            PublisherFile css;
            if (!openFile(css, cssPath.c_str(), 1)) {
                appendWarning("Link to missing CSS file " + cssPath + " in document " + path);
                continue;
            }
            delete styleSheet_;
            styleSheet_ = new StyleSheet;
            styleSheet_->read(css);
        }
    }
    flush();
    // The empty anchor marks the start of the document, where links without a "#" part lead. The
    // flush above makes position count the text written so far.
    anchors_.push_back({path, "", position()});
    // The body.
    for (int c = readChar(file); c != CHAR_END; c = readChar(file)) {
        if (c != '<') {
            put(static_cast<char>(c));
            continue;
        }
        // The "<" has already been consumed. A tag that cannot be read is dropped and the text
        // goes on after it.
        if (tag.readTag(file) != 0)
            continue;
        if (tag.isTag("/BODY"))
            break;
        if (handleTag(tag, path))
            continue;
        // The style sheet writes straight to the file, so the text before the tag must go out
        // first. If applyToTag returns true the tag is not written again.
        flush();
        if (styleSheet_ && styleSheet_->applyToTag(tag, intermediate_))
            continue;
        write(tag.text());
    }
    flush();
    write("<hr>");
    return true;
}

// True means the tag has been written here in its new form; false leaves the writing to
// convertHtml, even when an anchor was recorded for it.
bool PrcPublisher::handleTag(const TagReader& tag, const std::string& documentPath)
{
    if ((tag.isTag("A") || tag.isTag("REFERENCE") || tag.isTag("METADATA")) && tag.hasAttribute("HREF")) {
        LinkRecord link;
        link.path = resolve(documentPath, tag.attributeValue("HREF").substr(0, 255), &link.anchor);
        std::string text = tag.rebuild(100);
        text.pop_back(); // the '>'
        // A self-closing tag loses its slash too, so that the new attribute can follow: <reference
        // href="a.htm"/> ends in filepos="XXXXXXXXXX"> instead.
        if (!text.empty() && text.back() == '/')
            text.pop_back();
        text += " filepos=\"XXXXXXXXXX\">";
        flush();
        write(text);
        // The position is now just past the tag. Going back over ten X, the quote and ">" makes 12
        // and reaches the first X.
        link.placeholder = position() - 12;
        links_.push_back(std::move(link));
        return true;
    }
    if (tag.isTag("IMG") && tag.hasAttribute("SRC")) {
        std::string src = tag.attributeValue("SRC").substr(0, 255);
        std::string name = lastPathPart(src);
        flush();
        write("<img src=\"" + name + "\" recindex=\"XXXXX\">");
        const auto length = static_cast<int32_t>(name.size());
        // Steps back to the opening quote of the src value: that quote, the name, and the 19
        // characters from the closing quote to ">" make length + 20.
        addImage(resolve(documentPath, src), position() - length - 20, length);
        return true;
    }
    const bool named = tag.isTag("A") && tag.hasAttribute("NAME");
    if (tag.hasAttribute("id") || named) {
        // An A tag with both attributes is known by its NAME.
        std::string name = tag.attributeValue(named ? "NAME" : "id");
        // Anchors taken from references carry no "#", so one written in the name would keep the
        // two from matching.
        if (!name.empty() && name[0] == '#')
            name.erase(0, 1);
        flush();
        anchors_.push_back({documentPath, name, anchorPosition(position())});
    }
    return false;
}

// Records one reference to a picture and numbers the picture when it is new. One that is turned
// down gets neither a number nor a record, so patchPlaceholders does not touch its tag.
void PrcPublisher::addImage(const std::string& path, int32_t placeholder, int32_t nameLength)
{
    if (path.size() > 462)
        return;
    int32_t number = -1;
    PathResolver wanted;
    wanted.setBase(path);
    // References to a.gif, b.gif and a.gif again get the numbers 1, 2 and 1. The third has first
    // unset, so its tag is patched but the file is stored once.
    for (const ImageReference& image : images_) {
        PathResolver known;
        known.setBase(image.path);
        if (known.equals(wanted)) {
            number = image.number;
            break;
        }
    }
    if (isSingleLetterName(path) || !fileExists(path.c_str()))
        return;
    if (!hasSuffix(path, "gif") && !hasSuffix(path, "jpg") && !hasSuffix(path, "jpeg") && !hasSuffix(path, "bmp") &&
        !hasSuffix(path, "png"))
        return;
    // Gazzel books come from the web: their pictures must lie in the package's folder.
    if (bookType_ == BOOK_TYPE_GAZZEL && !isInsidePackageFolder(path))
        return;
    const bool first = number < 0;
    if (first)
        number = ++imageCount_;
    images_.push_back({path, number, first, placeholder, nameLength});
}

// A plain prefix test that respects case, so the path must come from PathResolver, with ".."
// already folded. While the package's folder is unknown, nothing counts as inside.
bool PrcPublisher::isInsidePackageFolder(const std::string& path) const
{
    return !packageFolder_.empty() && path.compare(0, packageFolder_.size(), packageFolder_) == 0;
}

// Returns the path to open in place of the document: the document itself, or a copy converted from
// UTF-8 to the book's code page. A UTF-8 mark or declaration decides for conversion, another
// declared charset against it; otherwise the whole file is checked. When the copy cannot be made,
// the original is used.
std::string PrcPublisher::readablePath(const std::string& path, bool html)
{
    // A web book's pages were written by the renderer in the book's code page.
    if (bookType_ == BOOK_TYPE_GAZZEL || workFolder_.empty())
        return path;
    PublisherFile file;
    if (!openFile(file, path.c_str(), 1))
        return path;
    std::vector<uint8_t> chunk(65536);
    uint32_t n = file.read(chunk.data(), uint32_t(chunk.size()));
    const std::string_view head(reinterpret_cast<const char*>(chunk.data()), n);
    bool utf8 = startsWithUtf8Mark(head);
    if (!utf8) {
        const DeclaredCharset declared = html ? metaCharset(head) : DeclaredCharset::None;
        if (declared == DeclaredCharset::Other)
            return path;
        utf8 = declared == DeclaredCharset::Utf8;
    }
    if (!utf8) {
        Utf8Check check;
        // The loop starts with the chunk already read above, so the check covers the file from its
        // first byte.
        for (; n > 0 && check.isValidSoFar(); n = file.read(chunk.data(), uint32_t(chunk.size())))
            check.feed(chunk.data(), n);
        // Pure ASCII is valid UTF-8 as well, but gains nothing from conversion.
        if (!check.isValid() || !check.hasNonAscii())
            return path;
    }
    // The copy in the book's code page; links and pictures still resolve
    // against the document's own path.
    file.seek(0, foundation::FILE_BEGIN);
    // The counter gives each copy its own name. The copies stay until the destructor removes the
    // work folder.
    const std::string copyPath = workFolder_ + "/text_" + std::to_string(++convertedCount_) + ".tmp";
    PublisherFile copy;
    if (!openFile(copy, copyPath.c_str(), 2))
        return path;
    // In HTML a character the page lacks stays a reference; plain text cannot hold one.
    Utf8ToCodePage converter(codePage_, html);
    std::string out;
    // The bytes of one character may be split between two chunks, so a single converter runs over
    // all of them and finish comes last.
    for (n = file.read(chunk.data(), uint32_t(chunk.size())); n > 0; n = file.read(chunk.data(), uint32_t(chunk.size()))) {
        converter.feed(chunk.data(), n, out);
        if (!writeBytes(copy, out.data(), uint32_t(out.size())))
            return path;
        out.clear();
    }
    converter.finish(out);
    if (!writeBytes(copy, out.data(), uint32_t(out.size())))
        return path;
    return copyPath;
}

// Moves an anchor back over a short tag standing directly before it, blanks aside, so that with
// <p><a name="x"> the link leads to the <p>. The caller must have flushed, because the look back
// reads the file itself.
int32_t PrcPublisher::anchorPosition(int32_t position)
{
    if (!seekFile(intermediate_, position))
        return position;
    int32_t result = position;
    if (readCharBackwardSkipping(intermediate_, ' ') == '>') {
        // The ">" has been read already, so a tag of up to 12 characters is found; before a longer
        // one the position stays unchanged.
        for (int i = 0; i < 11; ++i) {
            int c = readCharBackward(intermediate_);
            if (c == CHAR_END)
                break;
            if (c == '<') {
                result = static_cast<int32_t>(tellFile(intermediate_));
                break;
            }
        }
    }
    // Writing goes on at the file's current position, so without this the next text would
    // overwrite what is already there.
    intermediate_.seek(0, foundation::FILE_END);
    return result;
}

// Sorts links and anchors by the same key and walks both lists once. The links are sorted as
// pointers, which leaves links_ in place and lets the targets be set directly in it.
void PrcPublisher::resolveLinks()
{
    std::vector<LinkRecord*> links;
    for (LinkRecord& link : links_)
        links.push_back(&link);
    std::vector<AnchorRecord> anchors = anchors_;
    std::stable_sort(links.begin(), links.end(), [](const LinkRecord* a, const LinkRecord* b) { return keyLess(*a, *b); });
    // A stable sort keeps equal anchors in the order they were written, so of duplicates the first
    // one becomes the target.
    std::stable_sort(anchors.begin(), anchors.end(), keyLess<PrcPublisher::AnchorRecord, PrcPublisher::AnchorRecord>);
    size_t a = 0;
    for (LinkRecord* link : links) {
        // The index stays put on a match, because the next link may lead to the same anchor.
        while (a < anchors.size() && keyLess(anchors[a], *link))
            ++a;
        if (a < anchors.size() && !keyLess(*link, anchors[a]))
            link->target = anchors[a].position;
    }
}

// Each patch has exactly the length of what it replaces; one byte more or less would spoil the
// text after it and the positions already recorded.
void PrcPublisher::patchPlaceholders()
{
    char digits[16];
    for (const LinkRecord& link : links_) {
        if (link.target < 0)
            continue;
        // Ten digits hold the largest int32_t, 2147483647; position 5120 becomes 0000005120.
        std::snprintf(digits, sizeof digits, "%010d", link.target);
        seekFile(intermediate_, link.placeholder);
        writeBytes(intermediate_, digits, 10);
    }
    for (const ImageReference& image : images_) {
        std::snprintf(digits, sizeof digits, "%05d", image.number);
        std::string text;
        // The name is replaced by BMP and blanks fill the gap. For pic.gif, 7 characters long,
        // this gives 6 + 4 + 17 = 27 bytes, the same as the 7 + 20 from the opening quote to the
        // end of the tag.
        if (image.nameLength >= 3)
            text = "\"BMP\" " + std::string(static_cast<size_t>(image.nameLength - 3), ' ') + "recindex=\"" + digits + "\">";
        else // too short for "BMP": the name stays and only the placeholder changes
            text.clear();
        seekFile(intermediate_, image.placeholder);
        if (text.empty()) {
            // Both quotes around the name, the blank, recindex= and its opening quote make 13,
            // which with the name leads to the first X.
            seekFile(intermediate_, image.placeholder + image.nameLength + 13);
            writeBytes(intermediate_, digits, 5);
        } else {
            writeBytes(intermediate_, text.data(), static_cast<uint32_t>(text.size()));
        }
    }
    intermediate_.seek(0, foundation::FILE_END);
}

void PrcPublisher::put(char c)
{
    // The test comes before the character is added, so the buffer never grows past BUFFER_SIZE.
    if (buffer_.size() >= BUFFER_SIZE)
        flush();
    buffer_ += c;
}

void PrcPublisher::flush()
{
    if (!buffer_.empty())
        writeBytes(intermediate_, buffer_.data(), static_cast<uint32_t>(buffer_.size()));
    buffer_.clear();
}

void PrcPublisher::write(const std::string& text)
{
    // Text still waiting in the buffer comes earlier in the book and has to be written first.
    flush();
    writeBytes(intermediate_, text.data(), static_cast<uint32_t>(text.size()));
}

// Counts what has reached the file, not what waits in buffer_, so callers flush or write first.
int32_t PrcPublisher::position() { return static_cast<int32_t>(tellFile(intermediate_)); }

} // namespace feedloom
