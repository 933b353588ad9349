// The publisher's model of one publication: Dublin Core metadata, the
// manifest of content files, the spine (reading order), the guide and the
// audio files. Every package of this program is made from a single HTML or
// text file by fromHtmlFile.
#pragma once

#include "feedloom/pipeline/PublisherFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace feedloom {

class OebPackage {
public:
    static constexpr size_t MAX_METADATA = 49;
    static constexpr size_t MAX_REFERENCES = 99;
    static constexpr size_t FIELD = 255; // characters of a text field
    static constexpr size_t LONG_FIELD = 1023;

    struct MetadataItem {
        std::string name;
        std::string startTag; // empty for items this program makes
        std::string value;
    };
    struct ManifestItem {
        std::string id;
        std::string href;
        std::string mediaType;
    };
    struct SpineItem {
        std::string idref;
        int manifest = -1; // index into the manifest, -1 for none
    };
    struct Reference {
        std::string type;
        std::string title;
        std::string href;
    };

    void clear();
    void addMetadata(const std::string& name, const std::string& value);
    bool metadataValue(const std::string& name, std::string& out) const;
    void addManifestItem(const std::string& id, const std::string& href, const std::string& mediaType);
    const ManifestItem* findManifestItem(const std::string& id) const;
    // False (nothing added) when an item of that idref is present.
    bool addSpineItem(const std::string& idref);
    void addReference(const std::string& title, const std::string& href, const std::string& type);
    void linkSpine();
    // The package of one document; the title defaults to the source's base name.
    bool fromHtmlFile(const std::string& sourcePath, const char* title);
    // 200 for Big5, 201 for GB, else 0, from the documents' meta tags.
    int charsetCode() const;
    void writeMetadata(PublisherFile& file) const;
    void writeGuide(PublisherFile& file) const;

    const std::string& packagePath() const { return packagePath_; }
    void setPackagePath(const std::string& path) { packagePath_ = path.substr(0, FIELD); }
    const std::string& audioBasePath() const { return audioBasePath_; }
    void setAudioBasePath(const std::string& path) { audioBasePath_ = path.substr(0, FIELD); }
    const std::vector<MetadataItem>& metadata() const { return metadata_; }
    const std::vector<ManifestItem>& manifest() const { return manifest_; }
    const std::vector<SpineItem>& spine() const { return spine_; }
    const std::vector<Reference>& guide() const { return guide_; }
    const std::vector<ManifestItem>& audioItems() const { return audio_; }
    const ManifestItem* manifestOf(const SpineItem& item) const
    {
        return item.manifest >= 0 ? &manifest_[static_cast<size_t>(item.manifest)] : nullptr;
    }

private:
    std::string packagePath_;
    std::string audioBasePath_;
    std::vector<MetadataItem> metadata_;
    std::vector<ManifestItem> manifest_;
    std::vector<SpineItem> spine_;
    std::vector<Reference> guide_;
    std::vector<ManifestItem> audio_;
};

} // namespace feedloom
