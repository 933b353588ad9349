// Resolves the href and src values of a document against the document's
// own path: file paths (drives, shares, POSIX paths) and web addresses, with
// "..", "." and "#anchor". Written out Windows-style; the platform layer
// takes '\' as a separator when the path is opened.
#pragma once

#include <string>
#include <vector>

namespace feedloom {

class PathResolver {
public:
    enum Kind { NONE = -1, FILE = 1, WEB = 2 };

    void reset();
    // reset, then apply.
    void setBase(const std::string& path);
    void apply(const std::string& reference);
    // The location without its anchor; every "%" and the two characters
    // after it give one blank.
    std::string toString() const;
    bool equals(const PathResolver& other) const { return toString() == other.toString(); }

    Kind kind() const { return kind_; }
    const std::string& host() const { return host_; }
    const std::vector<std::string>& folders() const { return folders_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& anchor() const { return anchor_; }

private:
    void applyAbsolute(const std::string& reference);
    void setFileName(const std::string& part);

    Kind kind_ = NONE;
    std::string host_;
    std::vector<std::string> folders_;
    std::string fileName_;
    std::string anchor_;
};

} // namespace feedloom
