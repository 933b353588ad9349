// One update through the real connector against a scripted server: the
// start address moved (301), the page it leads to refreshes to the real
// one, whose content is extracted, with a picture and an included file.
#include "feedloom/core/WebConnector.h"
#include "feedloom/pipeline/Extractor.h"
#include "support/TemplateRunner.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace feedloom;
using namespace feedloomtest;

namespace {

const std::string DECL = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

} // namespace

TEST(ExtractorEndToEnd, MovedAndRefreshedPagesGiveTheGoldenFiles)
{
    TestHttpServer server;
    // The redirect and the refresh are both followed within one fetch by the connector, so the
    // template needs to name /start alone and the extraction works on the final page.
    server.route("/start", HttpReply::redirect(301, "/news.html"));
    server.route("/news.html",
                 HttpReply::html("<html><head><meta http-equiv=\"refresh\" content=\"0; url=/real.html\"></head></html>"));
    server.route("/real.html", HttpReply::html("<html><head><title>T</title></head><body><h1>Headline</h1>"
                                               "<div>Body &amp; more</div></body></html>"));
    server.route("/pic.gif", HttpReply::html("GIF89a-bytes", "image/gif"));
    server.route("/feed.xml", HttpReply::html("<?xml version=\"1.0\"?><feed><e>one</e></feed>", "text/xml"));

    TempFolder folder;
    // The addresses are put in at run time because they come from server.url(). What is extracted
    // outside the section goes to the main output file, and what stands inside the section goes to
    // a file of its own.
    writeFileBytes(folder.file("g.gazzel"),
                   DECL + "<news><page action=\"follow\"><url>" + server.url("/start") + "</url></page>"
                          "<headline action=\"extract\"><begin><h1></begin><end></h1></end></headline>"
                          "<s action=\"section\"><text action=\"extract\"><begin><div></begin><end></div></end></text>"
                          "<pic action=\"get\" save-as=\"pic.gif\"><url>" + server.url("/pic.gif") + "</url></pic>"
                          "<more action=\"include\"><url>" + server.url("/feed.xml") + "</url></more></s></news>");
    WebConnector connector;
    ProxySettings direct;
    direct.mode = PROXY_DIRECT;
    connector.setProxy(direct);
    std::vector<int32_t> events;
    Extractor extractor(&connector, [](void* user, int32_t, int32_t event, int32_t, void*) {
        static_cast<std::vector<int32_t>*>(user)->push_back(event);
    }, &events);
    // The path is given without its ending. The list {1} makes item 0 due, without which its
    // section would not run, and 7 is the value handed back with each event, which this callback
    // ignores.
    extractor.addGazzel(ansi(folder.file("g")), {1}, 7);
    extractor.extractAll();

    EXPECT_EQ(extractor.errorCode, 0);
    EXPECT_EQ(readFileBytes(folder.file("g.data.xml")),
              DECL + "<news><headline content=\"raw-text\">Headline</headline></news>");
    // A section's file has no XML declaration. incsec is the section's index in two digits, here
    // 00, and the included document loses its own declaration on the way in.
    EXPECT_EQ(readFileBytes(folder.file("g.data0.xml")),
              "<news><s><text content=\"raw-text\">Body &amp; more</text><pic>pic.gif</pic>"
              "<more incurl=\"" + server.url("/feed.xml") + "\" incsec=\"00\"><feed><e>one</e></feed></more></s></news>");
    EXPECT_EQ(readFileBytes(folder.file("pic.gif")), "GIF89a-bytes");
    // Each address once: no request is repeated, none is left hanging.
    EXPECT_EQ(server.requestCount(), 5u);
    // Event 2 opens the Gazzel and 0 closes it. A 3 comes for each answered request, and the
    // redirected and refreshed page counts as one: page, picture, included file.
    EXPECT_EQ(events, (std::vector<int32_t>{2, 3, 3, 3, 1, 0}));
}
