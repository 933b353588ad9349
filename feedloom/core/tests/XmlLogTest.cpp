// In this program the XML parser's problems reach the error log with the
// line where they were met and the name of the file being parsed.
#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/ProgramProfile.h"

#include "foundation/xml/XmlParser.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace feedloom {
namespace {

// The log's UTF-16 text after its byte-order mark, as narrow text.
std::string logText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    for (size_t i = 2; i + 1 < b.size(); i += 2)
        out += b[i + 1] == 0 ? b[i] : '?';
    return out;
}

foundation::String ansi(const std::string& text)
{
    foundation::String s;
    s.assign(text.data(), uint32_t(text.size()), 1252);
    return s;
}

TEST(XmlLog, ProblemsNameTheirLineAndFile)
{
    platformtest::TempRoot root;
    installProgramProfile();
    const std::string logPath = root / "error_log.txt";
    auto log = std::make_unique<ErrorLog>(logPath.c_str(), true, ERROR_LOG_SIZE_CAP);
    ASSERT_TRUE(log->isEnabled());

    const std::string page = root / "page.xml";
    {
        std::ofstream out(page, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<r>\n<a>\n</r>\n";
    }
    foundation::XmlParser parser;
    parser.parseFile(ansi(page));
    EXPECT_EQ(parser.warningCode, foundation::XML_WARNING_UNCLOSED);
    const std::string missing = root / "missing.xml";
    parser.parseFile(ansi(missing));
    EXPECT_EQ(parser.errorCode, foundation::XML_ERROR_LOAD);

    // A quiet parser writes nothing.
    foundation::XmlParser quiet;
    quiet.setQuiet();
    quiet.parseFile(ansi(page));

    log.reset();
    removeProgramProfile();
    EXPECT_EQ(logText(logPath),
              "Warning(parsing): Unclosed XML node(s) above.       line: 0000004 in file: " + page + "\r\n" +
                  "Error(core): Could not access file.\r\n      in file: " + missing + "\r\n" +
                  "Error(parsing): Could no load template file for parsing.\r\n in file: " + missing + "\r\n");
}

} // namespace
} // namespace feedloom
