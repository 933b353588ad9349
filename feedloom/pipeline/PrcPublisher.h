// Turns an OebPackage into a PRC book: writes the whole book as one
// intermediate HTML file (a head with the metadata and guide, every spine
// document rewritten on the way, an "eBook Info" page), resolves the links
// and patches their placeholders in place, then hands the file to PrcWriter.
// Its temporary files live in a private folder of the per-user temporary
// folder; nothing is written beside the source documents.
#pragma once

#include "feedloom/pipeline/PublisherFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace feedloom {

class OebPackage;
class StyleSheet;
class TagReader;

class PrcPublisher {
public:
    static constexpr size_t MAX_ERROR_TEXT = 5114;

    struct LinkRecord {
        std::string path;
        std::string anchor;
        int32_t placeholder = 0;
        int32_t target = -1; // the resolved anchor's position, -1 for none
    };
    struct AnchorRecord {
        std::string path;
        std::string anchor;
        int32_t position = 0;
    };
    struct ImageReference {
        std::string path;
        int32_t number = -1;
        bool first = false;
        int32_t placeholder = 0;
        int32_t nameLength = 0;
    };

    explicit PrcPublisher(const OebPackage& package);
    ~PrcPublisher();
    PrcPublisher(const PrcPublisher&) = delete;
    PrcPublisher& operator=(const PrcPublisher&) = delete;

    // Book types 257 Gazzel book, 517 plain text, 518 HTML.
    bool generate(const char* targetPath, int32_t compression, int32_t bookType, int32_t codePage);
    const std::string& errorText() const { return errorText_; }
    // What did not stop the book but the user should hear of (a missing
    // style sheet), one text each.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // For tests: keep the intermediate file, and what the tables held.
    void setKeepIntermediateFile(bool keep) { keepIntermediate_ = keep; }
    const std::string& intermediatePath() const { return intermediatePath_; }
    const std::vector<LinkRecord>& links() const { return links_; }
    const std::vector<AnchorRecord>& anchors() const { return anchors_; }
    const std::vector<ImageReference>& images() const { return images_; }

    // "Author" for "dc:Creator" and so on; other names lose a "dc:" prefix.
    static std::string infoLabel(const std::string& name);

private:
    bool writeIntermediateFile(int32_t bookType);
    bool makeWorkFolder();
    void writeHead(int charsetCode);
    bool convertDocument(const std::string& path);
    bool convertHtml(const std::string& path);
    bool handleTag(const TagReader& tag, const std::string& documentPath);
    void addImage(const std::string& path, int32_t placeholder, int32_t nameLength);
    int32_t anchorPosition(int32_t position);
    void resolveLinks();
    void patchPlaceholders();
    bool writeInfoPage();
    bool convertGenerated(const std::string& name, const std::string& html);
    void appendError(const std::string& message);
    void appendWarning(const std::string& message);
    bool isInsidePackageFolder(const std::string& path) const;
    // The document itself, or a copy of it in the book's code page when it
    // is UTF-8.
    std::string readablePath(const std::string& path, bool html);
    void put(char c);
    void flush();
    void write(const std::string& text);
    int32_t position();

    const OebPackage& package_;
    StyleSheet* styleSheet_ = nullptr;
    std::vector<LinkRecord> links_;
    std::vector<AnchorRecord> anchors_;
    std::vector<ImageReference> images_;
    std::vector<std::string> audio_;
    int32_t imageCount_ = 0;
    int32_t bookType_ = 0;
    std::string packageFolder_;
    std::string errorText_;
    std::vector<std::string> warnings_;
    int32_t codePage_ = 1252;
    uint32_t convertedCount_ = 0;
    std::string workFolder_;
    std::string intermediatePath_;
    PublisherFile intermediate_;
    std::string buffer_;
    bool keepIntermediate_ = false;
};

} // namespace feedloom
