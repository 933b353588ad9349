/*
 * Builds and queries the model of one publication and writes its metadata and guide as XML lines.
 * fromHtmlFile starts from an empty package, adds one manifest item and one spine item for the
 * source, then calls linkSpine, which turns spine names into manifest indexes. charsetCode follows
 * those indexes to the files, so it answers 0 until the linking is done. The add methods cut their
 * texts to fixed lengths.
 */
#include "feedloom/pipeline/OebPackage.h"

#include "feedloom/pipeline/InterfaceText.h"
#include "feedloom/pipeline/PathResolver.h"
#include "feedloom/pipeline/PublisherFiles.h"
#include "feedloom/pipeline/TagReader.h"
#include "foundation/system/DateTime.h"

namespace feedloom {

namespace {

std::string field(const std::string& text, size_t size = OebPackage::FIELD) { return text.substr(0, size); }

void writeLine(PublisherFile& file, const std::string& text)
{
    writeText(file, text.c_str());
    writeNewLine(file);
}

} // namespace

void OebPackage::clear()
{
    packagePath_.clear();
    audioBasePath_.clear();
    metadata_.clear();
    manifest_.clear();
    spine_.clear();
    guide_.clear();
    audio_.clear();
}

void OebPackage::addMetadata(const std::string& name, const std::string& value)
{
    // A full list drops the item without telling the caller: with 49 items held, the next one is
    // not added.
    if (metadata_.size() < MAX_METADATA)
        metadata_.push_back({field(name), "", field(value, LONG_FIELD)});
}

bool OebPackage::metadataValue(const std::string& name, std::string& out) const
{
    // The first item of that name wins; out keeps its old value when there is none.
    for (const MetadataItem& item : metadata_)
        if (equalsNoCase(item.name, name)) {
            out = item.value;
            return true;
        }
    return false;
}

void OebPackage::addManifestItem(const std::string& id, const std::string& href, const std::string& mediaType)
{
    manifest_.push_back({field(id), field(href), field(mediaType)});
}

// The pointer leads into the manifest list, so a later addManifestItem or clear can make it
// invalid.
const OebPackage::ManifestItem* OebPackage::findManifestItem(const std::string& id) const
{
    for (const ManifestItem& item : manifest_)
        if (equalsNoCase(item.id, id))
            return &item;
    return nullptr;
}

bool OebPackage::addSpineItem(const std::string& idref)
{
    for (const SpineItem& item : spine_)
        if (equalsNoCase(item.idref, idref))
            return false;
    spine_.push_back({field(idref), -1});
    return true;
}

void OebPackage::addReference(const std::string& title, const std::string& href, const std::string& type)
{
    if (guide_.size() < MAX_REFERENCES)
        guide_.push_back({field(type), field(title), field(href)});
}

// Run this after the manifest is filled. The index is the found item's distance from the start of
// the list, so the third item gives 2, and it stays right when the list grows, where a pointer
// might not.
void OebPackage::linkSpine()
{
    for (SpineItem& item : spine_) {
        const ManifestItem* found = findManifestItem(item.idref);
        item.manifest = found ? static_cast<int>(found - manifest_.data()) : -1;
    }
}

bool OebPackage::fromHtmlFile(const std::string& sourcePath, const char* title)
{
    clear();
    std::string name = title ? std::string(title) : baseName(sourcePath);
    char date[128] = {};
    if (foundation::formatDate(date, sizeof date, nullptr) == 0)
        date[0] = '\0';
    addManifestItem("ContentFile1", sourcePath, "text/html");
    addSpineItem("ContentFile1");
    addMetadata("dc:Date", date);
    addMetadata("dc:Title", name);
    addReference(interfaceText(TEXT_TABLE_OF_CONTENTS), sourcePath + "#toc", "toc");
    setPackagePath(sourcePath + ".opf");
    linkSpine();
    return true;
}

// Reads the spine documents in order, each up to its body tag, and stops at the first meta content
// that decides: "text/html; charset=gb2312" gives 201. An unlinked spine item or a file that
// cannot be opened ends the search with 0.
int OebPackage::charsetCode() const
{
    for (const SpineItem& item : spine_) {
        const ManifestItem* manifest = manifestOf(item);
        if (!manifest)
            break;
        PathResolver resolver;
        resolver.setBase(packagePath_);
        resolver.apply(manifest->href);
        PublisherFile file;
        if (!openFile(file, resolver.toString().c_str(), 1))
            return 0;
        TagReader tag;
        for (int result = tag.nextTag(file); result != CHAR_END; result = tag.nextTag(file)) {
            if (result != 0)
                continue;
            // Leaves only this document's tag loop; the next spine item is still tried.
            if (tag.isTag("body"))
                break;
            if (!tag.isTag("meta"))
                continue;
            std::string content = tag.attributeValue("content");
            if (content.find("big5") != std::string::npos)
                return 200;
            if (content.find("gb") != std::string::npos)
                return 201;
        }
    }
    return 0;
}

void OebPackage::writeMetadata(PublisherFile& file) const
{
    writeLine(file, "<metadata>");
    writeLine(file, "<dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\" "
                    "xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\">");
    for (const MetadataItem& item : metadata_) {
        std::string line = "<" + item.name;
        // A package's unique-identifier attribute can point to this id.
        if (equalsNoCase(item.name, "dc:Identifier"))
            line += " id=\"uid\"";
        line += ">" + escapeMarkup(item.value) + "</" + item.name + ">";
        writeLine(file, line);
    }
    writeLine(file, "</dc-metadata>");
    writeLine(file, "</metadata>");
}

void OebPackage::writeGuide(PublisherFile& file) const
{
    writeLine(file, "<guide>");
    for (const Reference& reference : guide_)
        writeLine(file, "<reference type=\"" + reference.type + "\" title=\"" + reference.title + "\" href=\"" +
                            reference.href + "\"/>");
    writeLine(file, "</guide>");
}

} // namespace feedloom
