// The template interpreter end to end: templates run against fixture pages
// through a request sink that answers like the scheduler, and the data
// files compared byte for byte with texts worked out from the rules.
#include "support/TemplateRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace feedloom;
using namespace feedloomtest;

namespace {

const std::string DECL = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

} // namespace

TEST(ExtractionEngine, TemplateWithoutActionsReproducesItself)
{
    TemplateRun t;
    t.run(DECL + "\n<root a=\"1\" from=\"2\" MAX=\"3\" var=\"v\" action2=\"k\">\n<title>News &amp; more</title>\n"
                 "<empty>  <inner>\n</inner></empty><item x=\"y\"/><!-- note -->\n</root>\n");
    EXPECT_EQ(t.engine.errorCode, 0);
    EXPECT_EQ(t.data(), DECL + " <root a=\"1\" action2=\"k\"> <title>News &amp; more</title> <item x=\"y\"/><!-- note --> </root> ");
}
