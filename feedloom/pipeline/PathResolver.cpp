/*
 * Breaks a location into kind, host, folders, file name and anchor, and joins these parts again.
 * The base path is loaded first, then a reference changes the parts in place: an absolute one
 * replaces them all, a relative one walks the folders from where the base left them. State stays
 * between calls to apply, so a second reference starts from the result of the first unless setBase
 * comes between.
 */
#include "feedloom/pipeline/PathResolver.h"

#include "feedloom/pipeline/PublisherFiles.h"

namespace feedloom {

namespace {

// Empty parts are kept: "a//b/" gives "a", "", "b", "", and an empty text gives one empty part.
std::vector<std::string> splitParts(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    std::string p(prefix);
    return text.size() >= p.size() && equalsNoCase(text.substr(0, p.size()), p);
}

} // namespace

void PathResolver::reset()
{
    kind_ = NONE;
    host_.clear();
    folders_.clear();
    fileName_.clear();
    anchor_.clear();
}

void PathResolver::setBase(const std::string& path)
{
    reset();
    apply(path);
}

void PathResolver::setFileName(const std::string& part)
{
    // "ch1.htm#s2" gives the file name ch1.htm and the anchor s2.
    size_t hash = part.find('#');
    fileName_ = part.substr(0, hash);
    if (hash != std::string::npos)
        anchor_ = part.substr(hash + 1);
}

void PathResolver::applyAbsolute(const std::string& reference)
{
    std::vector<std::string> parts;
    for (std::string& part : splitParts(reference))
        if (!part.empty())
            parts.push_back(std::move(part));
    kind_ = equalsNoCase(parts[0], "http:") ? WEB : FILE;
    host_ = parts.size() > 1 ? parts[1] : "";
    folders_.clear();
    fileName_.clear();
    anchor_.clear();
    // ".." and "." are folded here too, so that no resolved path reaches
    // outside a folder it appears to lie in.
    for (size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] == "..") {
            if (!folders_.empty())
                folders_.pop_back();
        } else if (parts[i] == ".") {
        } else if (i + 1 < parts.size())
            folders_.push_back(parts[i]);
        else if (parts[i].find_first_of(".?") != std::string::npos)
            setFileName(parts[i]);
        else
            folders_.push_back(parts[i]);
    }
}

void PathResolver::apply(const std::string& reference)
{
    if (startsWithNoCase(reference, "http://") || startsWithNoCase(reference, "file://")) {
        applyAbsolute(reference);
        return;
    }
    // A script is no location, so the base stays as it was.
    if (containsNoCase(reference, "javascript:"))
        return;
    if ((reference.size() > 1 && reference[1] == ':') || reference.rfind("\\\\", 0) == 0) {
        applyAbsolute("file://" + reference);
        return;
    }
    // A bare anchor points into the same document, so the file name must survive; this test has to
    // come before the clearing below.
    if (!reference.empty() && reference[0] == '#') {
        anchor_ = reference.substr(1);
        return;
    }
    fileName_.clear();
    if (!reference.empty() && (reference[0] == '/' || reference[0] == '\\')) {
        folders_.clear();
        // A POSIX absolute path with nothing before it is a file path.
        if (kind_ == NONE)
            kind_ = FILE;
    }
    std::vector<std::string> parts = splitParts(reference);
    bool any = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (!part.empty())
            any = true;
        if (part == "..") {
            if (!folders_.empty())
                folders_.pop_back();
        } else if (part == "." || part.empty()) {
        } else if (i + 1 < parts.size()) {
            folders_.push_back(part);
        } else {
            // The last part is the file name even without a dot, unlike in applyAbsolute; a
            // trailing slash leaves the name empty.
            setFileName(part);
        }
    }
    // An empty reference, or one of slashes alone, names nothing.
    if (!any)
        fileName_ = "error.xxx";
}

std::string PathResolver::toString() const
{
    std::string out;
    if (kind_ == WEB) {
        out = "http://" + host_;
        for (const std::string& folder : folders_)
            out += "/" + folder;
        out += "/" + fileName_;
    } else {
        // A server name needs the leading "\\" of a share; a drive such as "C:" does not.
        if (kind_ == FILE && !host_.empty() && (host_.size() < 2 || host_[1] != ':'))
            out = "\\\\";
        out += host_;
        for (const std::string& folder : folders_) {
            if (kind_ == FILE || !out.empty())
                out += "\\";
            out += folder;
        }
        if (kind_ == FILE || !out.empty())
            out += "\\";
        out += fileName_;
    }
    std::string decoded;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '%') {
            decoded += ' ';
            // The limit keeps i inside the text when "%" stands less than two characters before
            // the end.
            i += std::min<size_t>(2, out.size() - 1 - i);
        } else {
            decoded += out[i];
        }
    }
    return decoded;
}

} // namespace feedloom
