// The base address and the meta refresh of parsed HTML pages.
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace foundation;
using stringtest::narrow;
using stringtest::text;

// Parses small pages in the plain head mode and then asks the finished tree for its base address
// or its meta refresh. Both lookups return whether they found something and write their results
// through reference parameters. The tables fix which element wins when several could match, how
// names are compared, and where blanks end or stay in a value. Each output is filled with a marker
// beforehand, so the tests also show that a failed lookup leaves it alone.
TEST(XmlPageLinks, BaseAddress)
{
    const struct {
        const char* page;
        bool found;
        const char* address;
    } cases[] = {
        {"<html><head><BASE HREF='  http://a/b c'></head></html>", true, "http://a/b"},
        {"<base target=x href=http://u/>", true, "http://u/"},
        {"<base target=x><base href=second><base href=third>", true, "second"},
        {"<base href=''><base href=later>", true, ""},
        {"<p href=x></p><basement href=y/>", false, ""},
        {"<html><head></head></html>", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // A new parser for each page, because a second parse adds to the existing tree and an
        // earlier page's base would be found first.
        XmlParser p;
        xmltest::parseDump(c.page, XML_MODE_HTML_HEAD_PLAIN, p);
        String out = narrow("untouched");
        EXPECT_EQ(p.baseHref(out), c.found);
        EXPECT_EQ(stringtest::selected(out), c.found ? c.address : "untouched");
    }
}

TEST(XmlPageLinks, MetaRefresh)
{
    const struct {
        const char* name;
        const char* page;
        bool found;
        int32_t delay;
        // Blanks are dropped before the address but kept inside and after it: '  12 ;  Url=a b '
        // gives delay 12 and "a b ". Blanks directly after '=' stay as well.
        const char* address;
    } cases[] = {
        {"delay and address", "<meta http-equiv='refresh' content='5; URL=http://x/y'>", true, 5, "http://x/y"},
        {"a blank after = stays", "<meta http-equiv=refresh content='5; URL= http://x/y'>", true, 5, " http://x/y"},
        {"quotes kept, any spelling of url", "<META HTTP-EQUIV=Refresh CONTENT=\"0;url='q r'\">", true, 0, "'q r'"},
        {"blanks around the parts", "<meta content='  12 ;  Url=a b ' http-equiv=' REFRESH x'>", true, 12, "a b "},
        {"no delay: its first character is the separator", "<meta http-equiv=refresh content='url=x'>", true, 0,
         "x"},
        {"delay alone", "<meta http-equiv=refresh content='7'>", true, 7, ""},
        {"empty content", "<meta http-equiv=refresh content=''>", true, 0, ""},
        {"a delay too long for the field is held", "<meta http-equiv=refresh content='99999999999;url=x'>", true,
         INT_MAX, "x"},
        {"content type is no refresh",
         "<meta http-equiv='content-type' content='text/html; charset=x'>", false, 0, ""},
        {"refresh without content", "<meta http-equiv=refresh>", false, 0, ""},
        {"content and refresh on different metas", "<meta content='1;url=a'><meta http-equiv=refresh>", false, 0, ""},
        {"the first complete meta", "<meta http-equiv=refresh><meta http-equiv=refresh content='2;url=b'>"
                                    "<meta http-equiv=refresh content='3;url=c'>", true, 2, "b"},
        {"refreshing is not refresh", "<meta http-equiv=refreshing content='1;url=a'>", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlParser p;
        xmltest::parseDump(c.page, XML_MODE_HTML_HEAD_PLAIN, p);
        // No row expects -5 as a found delay, so both a missing write on success and a stray write
        // on failure show up.
        int32_t delay = -5;
        String url = narrow("untouched");
        EXPECT_EQ(p.metaRefresh(delay, url), c.found);
        EXPECT_EQ(delay, c.found ? c.delay : -5);
        EXPECT_EQ(stringtest::selected(url), c.found ? c.address : "untouched");
    }

    // A UTF-16 page is read the same way.
    XmlParser p;
    String page = stringtest::wide(u"<meta http-equiv=refresh content='3; URL=\u00E9/x'>");
    p.setMode(XML_MODE_HTML_HEAD_PLAIN);
    p.parse(page);
    int32_t delay = 0;
    String url;
    ASSERT_TRUE(p.metaRefresh(delay, url));
    EXPECT_EQ(delay, 3);
    // The address keeps the encoding of the page instead of being narrowed.
    EXPECT_EQ(url.kind(), KIND_UTF16);
    EXPECT_EQ(stringtest::units(url), u"\u00E9/x");
}
