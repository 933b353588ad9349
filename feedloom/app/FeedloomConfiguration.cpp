// Attribute values are written with &, <, > and " as references and decoded
// on reading, so an address or name holding them comes back as it went out.
#include "feedloom/app/FeedloomConfiguration.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/core/Url.h"

#include <string>

namespace feedloom {

using foundation::String;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

// Compares a fully selected copy, so the selection and cursor of the node's own text stay as they
// are.
bool hasName(const String& text, const char* name)
{
    String copy(text);
    copy.selectAll();
    return copy.equalsNoCase(name);
}

// An element keeps its name in the node's text. An attribute keeps its name in name() and its
// value in the text, which is why the readers below test the kind before they compare.
bool isElement(XmlParser& parser, int32_t index, const char* name)
{
    const XmlNode& n = parser.node(index);
    return n.kind == foundation::XML_ELEMENT && hasName(n.text, name);
}

// Anything but "yes" in some letter case, the empty value included, counts as no.
bool isYes(const String& value)
{
    return hasName(value, "yes");
}

// Reads leading blanks, one optional minus and then digits up to the first other character: "
// -12px" gives -12, while "+5" and an empty value give 0. There is no error result.
int32_t decimalOf(const String& value)
{
    const std::string bytes = ansiBytes(value);
    size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    const bool negative = at < bytes.size() && bytes[at] == '-';
    if (negative)
        ++at;
    // Summed unsigned, so too many digits wrap round instead of overflowing a signed number:
    // "4294967297" ends as 1.
    uint32_t n = 0;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
        n = n * 10 + uint32_t(bytes[at] - '0');
    // For "-12" the unsigned difference is 4294967284, which becomes -12 as a signed number.
    return int32_t(negative ? 0u - n : n);
}

// The full 32-bit range survives the way through the signed type: "4294967295" becomes -1 in
// decimalOf and 4294967295 again here. A text of "-1" gives the same value.
uint32_t unsignedOf(const String& value)
{
    return uint32_t(decimalOf(value));
}

// Blanks of a name become "_", in whatever encoding the text has (a trail
// byte of a double-byte page is never 0x20).
void blanksToUnderscores(String& text)
{
    uint8_t* d = text.data();
    const uint32_t n = text.byteLength();
    if (!d)
        return;
    if (text.kind() == foundation::KIND_UTF16) {
        // Steps by whole two-byte units, low byte first, and stops before an odd last byte. The
        // high byte must be 0: U+0120 also has 0x20 as its low byte and must stay. Replacing the
        // low byte alone then gives "_".
        for (uint32_t i = 0; i + 1 < n; i += 2)
            if (d[i] == ' ' && d[i + 1] == 0)
                d[i] = '_';
    } else {
        for (uint32_t i = 0; i < n; ++i)
            if (d[i] == ' ')
                d[i] = '_';
    }
}

// An attribute's value (or a node's text) as a String of its own.
String valueOf(const XmlNode& n)
{
    String out;
    out.assignFrom(n.text);
    out.selectAll();
    return out;
}

// The text of the element's first text child (an attribute or a comment
// before it is not the title).
String titleOf(XmlParser& parser, int32_t element)
{
    const XmlNode& e = parser.node(element);
    for (uint32_t i = 0; i < e.children.count(); ++i) {
        const XmlNode& c = parser.node(*e.children.get(i));
        if (c.kind == foundation::XML_TEXT)
            return valueOf(c);
    }
    // No text child at all gives an empty title.
    return {};
}

// Calls visit(index, node) for each direct child in list order. Attributes, texts and elements are
// all children here. There is no way to stop early, so a visitor that wants only the first match,
// or has failed, must skip the rest itself.
template <class Visit>
void forEachChild(XmlParser& parser, int32_t element, Visit visit)
{
    // Copied: the visit may read other nodes through the parser.
    const foundation::XmlChildList children = parser.node(element).children;
    for (uint32_t i = 0; i < children.count(); ++i) {
        const int32_t c = *children.get(i);
        visit(c, parser.node(c));
    }
}

// Builds one item from a "gazzelitem" element. Unknown attributes are passed over, and missing
// ones leave what the GazzelItem constructor set; readSubscription then fills in an empty
// periodicity or validity.
std::unique_ptr<GazzelItem> readItem(XmlParser& parser, int32_t element)
{
    auto item = std::make_unique<GazzelItem>();
    forEachChild(parser, element, [&](int32_t index, const XmlNode& n) {
        if (n.kind == foundation::XML_ELEMENT) {
            if (hasName(n.text, "title"))
                item->setTitle(titleOf(parser, index));
            return;
        }
        if (n.kind != foundation::XML_ATTRIBUTE)
            return;
        String value = valueOf(n);
        if (hasName(n.name(), "name")) {
            blanksToUnderscores(value);
            item->setName(value);
        } else if (hasName(n.name(), "selected")) {
            item->setSelected(isYes(value));
        } else if (hasName(n.name(), "selected-in-build")) {
            item->setSelectedInBuild(isYes(value));
        } else if (hasName(n.name(), "periodicity")) {
            item->setPeriodicity(value);
        } else if (hasName(n.name(), "validity")) {
            item->setValidity(value);
        } else if (hasName(n.name(), "file-count")) {
            item->setFileCount(decimalOf(value));
        }
    });
    return item; // an advertisement item was selected by its name
}

// Builds one subscription with its items. Its periodicity and validity are not stored on the
// subscription: they are only defaults for the items, held in locals until all children have been
// visited.
std::unique_ptr<GazzelSubscription> readSubscription(XmlParser& parser, int32_t element)
{
    auto subscription = std::make_unique<GazzelSubscription>();
    String defaultPeriodicity;
    // Used when the element has no validity attribute. An attribute that is present but empty
    // replaces it, and the items then get no default.
    String defaultValidity = ansiText("1 hour");
    forEachChild(parser, element, [&](int32_t index, const XmlNode& n) {
        if (n.kind == foundation::XML_ELEMENT) {
            if (hasName(n.text, "title"))
                subscription->setTitle(titleOf(parser, index));
            else if (hasName(n.text, "gazzelitem"))
                subscription->addItem(readItem(parser, index));
            return;
        }
        if (n.kind != foundation::XML_ATTRIBUTE)
            return;
        String value = valueOf(n);
        if (hasName(n.name(), "xml-extraction")) {
            subscription->setXmlExtraction(value);
        } else if (hasName(n.name(), "xsl-rendering")) {
            subscription->setXslRendering(value);
        } else if (hasName(n.name(), "xml-proxy")) {
            subscription->setXmlProxy(value);
        } else if (hasName(n.name(), "name")) {
            blanksToUnderscores(value);
            subscription->setName(value);
        } else if (hasName(n.name(), "oneshot")) {
            subscription->setOneshot(isYes(value));
        } else if (hasName(n.name(), "file-count")) {
            subscription->setFileCount(decimalOf(value));
        } else if (hasName(n.name(), "file-size")) {
            subscription->setFileSize(decimalOf(value));
        } else if (hasName(n.name(), "time-per-file")) {
            subscription->setTimePerFile(decimalOf(value));
        } else if (hasName(n.name(), "periodicity")) {
            defaultPeriodicity = value;
        } else if (hasName(n.name(), "validity")) {
            defaultValidity = value;
        }
    });
    // Done after the visit, since an item may be read before the attribute that holds its default.
    // With a default of "1 day", an item with its own "2 hours" keeps that and an item without one
    // gets "1 day". writeSubscription later writes these values on the items and none on the
    // subscription, so this is where the default must reach them.
    for (int32_t i = 0; i < subscription->itemCount(); ++i) {
        GazzelItem* item = subscription->item(i);
        if (!defaultPeriodicity.isEmpty() && item->periodicityText().isEmpty())
            item->setPeriodicity(defaultPeriodicity);
        if (!defaultValidity.isEmpty() && item->validityText().isEmpty())
            item->setValidity(defaultValidity);
    }
    return subscription;
}

// Changes settings as it reads, so values taken before a failure stay changed. Settings the
// element does not mention keep their earlier value, except for the proxy, which is replaced as a
// whole.
bool readGlobal(XmlParser& parser, int32_t element, GlobalSettings& settings)
{
    forEachChild(parser, element, [&](int32_t index, const XmlNode& n) {
        if (n.kind == foundation::XML_ELEMENT) {
            if (!hasName(n.text, "proxy"))
                return;
            // Starting from a fresh record means that a missing or unknown mode ends as automatic.
            ProxySettings proxy; // automatic, empty texts
            forEachChild(parser, index, [&](int32_t, const XmlNode& a) {
                if (a.kind != foundation::XML_ATTRIBUTE)
                    return;
                if (hasName(a.name(), "mode")) {
                    if (hasName(a.text, "none"))
                        proxy.mode = PROXY_DIRECT;
                    else if (hasName(a.text, "automatic"))
                        proxy.mode = PROXY_SYSTEM;
                    else if (hasName(a.text, "proxy"))
                        proxy.mode = PROXY_SERVER;
                } else if (hasName(a.name(), "name")) {
                    proxy.server.assignFrom(a.text);
                } else if (hasName(a.name(), "username")) {
                    proxy.userName.assignFrom(a.text);
                }
            });
            // A login stored in the address by an earlier version: the
            // password is forgotten (the proxy's login dialog asks for it).
            std::string user;
            const std::string server = removeServerLogin(ansiBytes(proxy.server), &user);
            // The address is rewritten only when a login was cut out of it. A user name given as
            // its own attribute wins over the one found in the address. This has to wait until all
            // attributes are read, as their order is open.
            if (server != ansiBytes(proxy.server)) {
                assignAnsi(proxy.server, server);
                if (proxy.userName.isEmpty())
                    assignAnsi(proxy.userName, user);
            }
            // Replaces the password held in memory too, by the empty one of the new record.
            settings.proxy = proxy;
            return;
        }
        if (n.kind != foundation::XML_ATTRIBUTE)
            return;
        if (hasName(n.name(), "web-when-pda-sync"))
            settings.webWhenPdaSync.fromText(n.text);
        else if (hasName(n.name(), "signal-end"))
            settings.signalEnd = isYes(n.text);
        else if (hasName(n.name(), "installation-source"))
            settings.installationSource.assignFrom(n.text);
    });
    return parser.isOk();
}

// The first "feedloom-config" among node's child elements, -1 when none.
int32_t findRootBelow(XmlParser& parser, int32_t node)
{
    int32_t found = -1;
    forEachChild(parser, node, [&](int32_t index, const XmlNode&) {
        // The test of found keeps the first match, because the visit goes on to the last child.
        if (found < 0 && isElement(parser, index, "feedloom-config"))
            found = index;
    });
    return found;
}

} // namespace

bool FeedloomConfiguration::loadFile(const String& path, SubscriptionList& list, GlobalSettings* settings)
{
    String text;
    if (!text.loadFile(path)) {
        // Only lack of memory is told apart; any other failure to read counts as not found.
        // FeedloomApp::loadConfiguration goes on to the import and the defaults on either of these
        // codes, but not on CONFIG_ERROR_INVALID.
        setError(text.errorCode == foundation::STRING_ERROR_MEMORY ? CONFIG_ERROR_MEMORY : CONFIG_ERROR_NOT_FOUND);
        return false;
    }
    return parseLoaded(text, list, settings);
}

// Reads an already open file from its start, wherever its position was, and leaves it open for the
// caller. A file that is not open fails the first test and is reported as not found.
bool FeedloomConfiguration::loadFile(foundation::File& file, SubscriptionList& list, GlobalSettings* settings)
{
    String text;
    if (!file.isOpen() || file.seek(0, foundation::FILE_BEGIN) != 0 || !text.readFromFile(file)) {
        setError(text.errorCode == foundation::STRING_ERROR_MEMORY ? CONFIG_ERROR_MEMORY : CONFIG_ERROR_NOT_FOUND);
        return false;
    }
    return parseLoaded(text, list, settings);
}

bool FeedloomConfiguration::parse(const String& text, SubscriptionList& list, GlobalSettings* settings)
{
    // parseLoaded moves the cursor of the text it is given, so the caller's constant text is
    // copied first.
    String copy(text);
    return parseLoaded(copy, list, settings);
}

// Shared end of the loading methods. Subscriptions are appended to list, which is not cleared
// first, and those already read stay in it when a later "global" element fails. With null
// settings, only the subscriptions are read.
bool FeedloomConfiguration::parseLoaded(String& text, SubscriptionList& list, GlobalSettings* settings)
{
    XmlParser parser;
    parser.setMode(foundation::XML_MODE_RAW_BLOCKS);
    // Counterpart of XML_SAVE_ESCAPE_VALUES in writeFile. Without it a saved & would come back as
    // its reference and be escaped once more by the next save.
    parser.setDecodeAttributeReferences(true);
    text.resetCursor();
    parser.parse(text);
    if (!parser.isOk()) {
        setError(CONFIG_ERROR_INVALID);
        return false;
    }
    // Node 0 stands for the document itself. The root element is looked for directly below it and
    // then one level deeper, inside any top element; further down it is not found.
    int32_t root = findRootBelow(parser, 0);
    if (root < 0)
        forEachChild(parser, 0, [&](int32_t index, const XmlNode& n) {
            if (root < 0 && n.kind == foundation::XML_ELEMENT)
                root = findRootBelow(parser, index);
        });
    if (root < 0) {
        // Text that parses but has no root element is reported as not found, not as invalid.
        setError(CONFIG_ERROR_NOT_FOUND);
        return false;
    }
    // Once set, the visitor ignores the remaining elements, as forEachChild itself cannot be left
    // early.
    bool globalFailed = false;
    std::unique_ptr<VersionInfo> version;
    forEachChild(parser, root, [&](int32_t index, const XmlNode& n) {
        if (globalFailed || n.kind != foundation::XML_ELEMENT)
            return;
        if (hasName(n.text, "gazzel"))
            list.push_back(readSubscription(parser, index));
        else if (settings && hasName(n.text, "global"))
            globalFailed = !readGlobal(parser, index, *settings);
        else if (settings && hasName(n.text, "version"))
            version = readVersion(parser, index);
    });
    if (globalFailed) {
        setError(parser.errorCode);
        return false;
    }
    // Copied only after everything else succeeded, so a failed "global" leaves the stored version
    // alone. All six fields are replaced: one that is missing from the element falls back to the
    // default of VersionInfo. Of several "version" elements the last one counts.
    if (settings && version) {
        settings->version.nextTest = version->nextTest;
        settings->version.major = version->major;
        settings->version.minor = version->minor;
        settings->version.rebuild = version->rebuild;
        settings->version.text = version->text;
        settings->version.url = version->url;
    }
    return true;
}

// Reads a "version" element for both the configuration file and the update answer. An index
// outside the parser's nodes gives null, so the caller must test the result.
std::unique_ptr<VersionInfo> FeedloomConfiguration::readVersion(XmlParser& parser, int32_t element)
{
    if (element < 0 || uint32_t(element) >= parser.nodeCount())
        return nullptr;
    auto version = std::make_unique<VersionInfo>();
    forEachChild(parser, element, [&](int32_t, const XmlNode& n) {
        if (n.kind == foundation::XML_TEXT) {
            // With several text children the last one remains.
            version->text.assignFrom(n.text);
            return;
        }
        if (n.kind != foundation::XML_ATTRIBUTE)
            return;
        if (hasName(n.name(), "major"))
            version->major = unsignedOf(n.text);
        else if (hasName(n.name(), "minor"))
            version->minor = unsignedOf(n.text);
        else if (hasName(n.name(), "rebuild"))
            version->rebuild = unsignedOf(n.text);
        else if (hasName(n.name(), "url"))
            version->url.assignFrom(n.text);
        else if (hasName(n.name(), "next-test"))
            version->nextTest = foundation::DateTime::parse(n.text);
    });
    return version;
}

// Returns the version named in an update answer, or null when the text does not parse or has no
// such element. The text is parsed twice, so its cursor and selection are set back in between;
// success is judged by the second parser alone.
std::unique_ptr<VersionInfo> FeedloomConfiguration::readUpdateAnswer(String& text)
{
    XmlParser probe;
    probe.setMode(foundation::XML_MODE_ENCODING_PROBE);
    probe.parse(text);
    text.resetCursor();
    text.selectAll();
    XmlParser parser;
    parser.setMode(foundation::XML_MODE_XML);
    parser.parse(text);
    if (!parser.isOk())
        return nullptr;
    // Nodes are numbered in document order, so the last match is the last
    // "version" element, however deep (no recursion over outside input).
    int32_t last = -1;
    // Starts at 1 because node 0 is the document and not an element.
    for (uint32_t index = 1; index < parser.nodeCount(); ++index)
        if (isElement(parser, int32_t(index), "version"))
            last = int32_t(index);
    return last < 0 ? nullptr : readVersion(parser, last);
}

// ---- writing ---------------------------------------------------------------

namespace {

// Adds nodes to a parser that it only borrows, so the parser must outlive it. Its methods report
// little themselves: writeFile asks the parser's isOk() after each subscription and after the
// global part.
class TreeBuilder {
public:
    explicit TreeBuilder(XmlParser& parser) : parser_(parser) {}

    int32_t element(int32_t parent, const char* name)
    {
        const int32_t index = parser_.addElementNode(parent, ansiText(name));
        if (index >= 0)
            parser_.node(index).closed = 1;
        return index;
    }
    // Adds the name first and then hands the value to the parser together with the element, not
    // with the new attribute's index, so the two calls belong directly together.
    void attribute(int32_t element, const char* name, const String& value)
    {
        if (parser_.addAttributeNode(element, ansiText(name)) < 0)
            return;
        String copy;
        copy.assignFrom(value);
        // A String that was never filled, such as an unused user name, has no encoding yet and is
        // given the ANSI page before the parser reads it.
        if (copy.kind() == foundation::KIND_UNSET)
            copy.setEncoding(foundation::ansiCodePage());
        copy.selectAll();
        parser_.readAttributeValue(element, copy, false);
    }
    void attribute(int32_t element, const char* name, std::string_view value)
    {
        attribute(element, name, ansiText(value));
    }
    void yesNo(int32_t element, const char* name, bool value) { attribute(element, name, value ? "yes" : "no"); }
    void number(int32_t element, const char* name, int64_t value)
    {
        attribute(element, name, std::to_string(value));
    }
    // An element holding one text.
    void textElement(int32_t parent, const char* name, const String& text)
    {
        const int32_t e = element(parent, name);
        if (e < 0)
            return;
        String copy;
        copy.assignFrom(text);
        if (copy.kind() == foundation::KIND_UNSET)
            copy.setEncoding(foundation::ansiCodePage());
        copy.selectAll();
        parser_.addTextNode(e, copy);
    }

private:
    XmlParser& parser_;
};

// Writes one subscription with its items. Empty texts and a false oneshot are left out, because a
// missing attribute reads back as the default; the numbers are always written. When an element
// cannot be added it returns without a word and leaves the error to writeFile's check.
void writeSubscription(TreeBuilder& out, int32_t root, GazzelSubscription& s)
{
    const int32_t g = out.element(root, "gazzel");
    if (g < 0)
        return;
    out.textElement(g, "title", s.title());
    if (!s.xmlExtraction().isEmpty())
        out.attribute(g, "xml-extraction", s.xmlExtraction());
    if (!s.xslRendering().isEmpty())
        out.attribute(g, "xsl-rendering", s.xslRendering());
    if (!s.xmlProxy().isEmpty())
        out.attribute(g, "xml-proxy", s.xmlProxy());
    if (!s.name().isEmpty())
        out.attribute(g, "name", s.name());
    if (s.isOneshot())
        out.attribute(g, "oneshot", "yes");
    out.number(g, "file-count", s.fileCount());
    out.number(g, "time-per-file", s.timePerFile());
    out.number(g, "file-size", s.fileSize());
    for (int32_t i = 0; i < s.itemCount(); ++i) {
        GazzelItem& item = *s.item(i);
        const int32_t e = out.element(g, "gazzelitem");
        if (e < 0)
            return;
        out.textElement(e, "title", item.title());
        out.yesNo(e, "selected", item.isSelected());
        out.yesNo(e, "selected-in-build", item.isSelectedInBuild());
        if (!item.periodicityText().isEmpty())
            out.attribute(e, "periodicity", item.periodicityText());
        if (!item.validityText().isEmpty())
            out.attribute(e, "validity", item.validityText());
        if (!item.name().isEmpty())
            out.attribute(e, "name", item.name());
        out.number(e, "file-count", item.fileCount());
    }
}

// Writes two children of the root: "global" with the proxy inside it, and "version" beside it.
void writeGlobal(TreeBuilder& out, int32_t root, const GlobalSettings& settings)
{
    const int32_t g = out.element(root, "global");
    if (g >= 0) {
        String tri;
        settings.webWhenPdaSync.toText(tri);
        out.attribute(g, "web-when-pda-sync", tri);
        out.yesNo(g, "signal-end", settings.signalEnd);
        out.attribute(g, "installation-source", settings.installationSource);
        const int32_t p = out.element(g, "proxy");
        if (p >= 0) {
            const int32_t mode = settings.proxy.mode;
            // Mirror of the mode names in readGlobal; a mode other than these two is written as
            // "automatic".
            out.attribute(p, "mode", mode == PROXY_DIRECT ? "none" : mode == PROXY_SERVER ? "proxy" : "automatic");
            // The password stays in memory: it is asked for when the proxy wants it.
            // So does a login typed into the server's address.
            if (mode == PROXY_SERVER) {
                // Only the server mode stores these two. After a save in another mode the next
                // load therefore finds no server and no user name, even if they were filled in
                // before.
                out.attribute(p, "username", settings.proxy.userName);
                String server;
                assignAnsi(server, removeServerLogin(ansiBytes(settings.proxy.server)));
                out.attribute(p, "name", server);
            }
        }
    }
    const int32_t v = out.element(root, "version");
    if (v < 0)
        return;
    // The version's text and url are not written, so a load of this file sets them back to their
    // defaults. The numbers are widened to 64 bits on the way, so a large unsigned value is not
    // written as a negative one.
    out.number(v, "major", settings.version.major);
    out.number(v, "minor", settings.version.minor);
    out.number(v, "rebuild", settings.version.rebuild);
    out.attribute(v, "next-test", settings.version.nextTest.format());
}

} // namespace

// Builds the whole tree in memory and touches the file only once that is complete, so a failure
// while building leaves an existing file as it was. With null settings neither "global" nor
// "version" is written.
bool FeedloomConfiguration::writeFile(const String& path, const SubscriptionList& list,
                                      const GlobalSettings* settings)
{
    XmlParser parser;
    TreeBuilder out(parser);
    const int32_t root = out.element(0, "feedloom-config");
    bool complete = root >= 0;
    for (size_t i = 0; complete && i < list.size(); ++i) {
        writeSubscription(out, root, *list[i]);
        // Checked after each subscription, so the loop ends at the first one that could not be
        // added in full.
        complete = parser.isOk();
    }
    if (complete && settings) {
        writeGlobal(out, root, *settings);
        complete = parser.isOk();
    }
    if (!complete) {
        setError(parser.errorCode);
        return false;
    }
    const bool saved = parser.saveFile(
        path, foundation::XML_SAVE_UTF16 | foundation::XML_SAVE_ESCAPE_VALUES | foundation::XML_SAVE_PRIVATE, String());
    if (!saved || !parser.isOk()) {
        // A save can fail without an error code in the parser; XML_ERROR_FILE then keeps the
        // failure from being reported with code 0.
        setError(parser.errorCode ? parser.errorCode : foundation::XML_ERROR_FILE);
        return false;
    }
    return true;
}

} // namespace feedloom
