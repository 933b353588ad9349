// The internal pages: each written, opened as a book and followed — its links
// open what they name and every script parses — with the library category
// settled from the query or the global store, values from books escaped,
// the bookmark list's filter, the cart, and the pages that open nothing.
#include "reader/app/pages/InternalPages.h"

#include "support/PageFixture.h"

#include "reader/app/commands/CommandLink.h"
#include "reader/app/writers/PageBookWriter.h"
#include "reader/engine/library/InteractionLog.h"
#include "reader/engine/tests/support/IndexBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <regex>
#include <vector>

namespace reader {
namespace {

using namespace readertest;
using foundation::ByteString;

// An attribute value as the mark-up parser gives it back.
std::string decoded(std::string value)
{
    // The order matters: "&amp;" comes last, so "&amp;lt;" becomes the literal "&lt;". Decoded
    // first, it would leave a new "&lt;" for a later step to turn into "<".
    const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, c] : entities)
        for (size_t at; (at = value.find(entity)) != std::string::npos;)
            value.replace(at, std::strlen(entity), c);
    return value;
}

// Gives the decoded values of one attribute in page order, ignoring the case of its name. A value
// runs to the next raw double quote, so a quote inside it has to be written as an entity. The name
// goes into the pattern as it is and must hold no regex characters.
std::vector<std::string> attributes(const std::string& page, const char* name)
{
    std::vector<std::string> out;
    const std::regex pattern(std::string(name) + "=\"([^\"]*)\"", std::regex::icase);
    for (auto it = std::sregex_iterator(page.begin(), page.end(), pattern); it != std::sregex_iterator(); ++it)
        out.push_back(decoded((*it)[1]));
    return out;
}

// Every script of the page parses; answers them parsed.
std::vector<CommandRecord> scriptsOf(const std::string& page)
{
    std::vector<CommandRecord> out;
    for (const std::string& script : attributes(page, "onClick")) {
        CommandRecord record;
        // A script that fails to parse is reported, yet its record is still added, so the result
        // keeps one entry per onClick and its indexes follow the page order.
        EXPECT_TRUE(parseCommand(ByteString::fromCString(script.c_str()), record, nullptr)) << script;
        out.push_back(record);
    }
    return out;
}

// Adds to the page fixture a way to open an address and read its text in one call, while the
// opened document stays at hand for checks on its location and other sections.
class InternalPagesTest : public PageFixture {
protected:
    // When nothing opens, the answer is a fixed marker that tests compare with, and last keeps the
    // document of the call before. A headerType of -1 leaves the type unchecked.
    std::string pageText(const std::string& address, int32_t headerType = -1)
    {
        auto document = open(address);
        if (!document)
            return "(nothing opened)";
        engine::Book* book = document->book();
        EXPECT_NE(book, nullptr);
        // The null test is needed although the line above expects a book, because a failed EXPECT
        // lets the function run on.
        if (book && headerType != -1) {
            EXPECT_EQ(book->headerType(), headerType) << address;
        }
        // The previous document is let go only here, after the new one has opened, so a page can
        // be written while an older one is still held.
        last = document;
        return documentText(document.get());
    }
    // Reads the location as it stands after opening, which can differ from the address asked for:
    // "oeb:library" may end up with "?cat=KTQ_book_".
    std::string shownText() const { return last ? std::string(last->location.text.view()) : std::string(); }

    // Holds a reference, so the page stays open until another one opens through pageText or a test
    // sets it to null.
    foundation::RefPtr<engine::LibraryDocument> last;
};

TEST_F(InternalPagesTest, TheLibraryListsBooksByTitleAndItsLinksOpenThem)
{
    // The last argument settles the list a book falls into: 1 and 2 come under books, 300 under
    // news. Gazette is therefore missing from the first page and found on the last one.
    ASSERT_TRUE(writeTestBook(book("b.prc"), "beta", 1));
    ASSERT_TRUE(writeTestBook(book("a.prc"), "Alpha", 2));
    ASSERT_TRUE(writeTestBook(book("n.prc"), "Gazette", 300));
    const std::string page = pageText("oeb:library", PAGE_BOOK_LIBRARY);
    // The first run lists the books, and the location says so.
    EXPECT_EQ(shownText(), "?cat=KTQ_book_");
    const size_t alpha = page.find(">Alpha<"), beta = page.find(">beta<");
    ASSERT_NE(alpha, std::string::npos);
    ASSERT_NE(beta, std::string::npos);
    EXPECT_LT(alpha, beta);
    EXPECT_EQ(page.find("Gazette"), std::string::npos);
    EXPECT_NE(page.find("<H2>Books (2)</H2>"), std::string::npos);
    EXPECT_NE(page.find(stri(22)), std::string::npos);

    // Each book link opens its book; the scripts name it too.
    std::vector<std::string> opened;
    for (const std::string& href : attributes(page, "HREF")) {
        // rfind with position 0 tests the beginning of the string only. Links to internal pages
        // are passed over and the rest are taken as paths of books.
        if (href.rfind("oeb:", 0) == 0)
            continue;
        auto document = open(href);
        ASSERT_TRUE(document.get()) << href;
        opened.push_back(href);
    }
    // Two links per book, with a.prc ahead because its title Alpha sorts before beta.
    EXPECT_EQ(opened, (std::vector<std::string>{book("a.prc"), book("a.prc"), book("b.prc"), book("b.prc")}));
    const auto scripts = scriptsOf(page);
    // Four scripts for two books; the first belongs to a.prc, the first book listed.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0].object, OBJECT_LIBRARY);
    EXPECT_EQ(std::string(scripts[0].text(0).view()), book("a.prc"));

    // The frames: the top and bottom bars are sections 1 and 2, clear of
    // the band, and the bottom bar opens a book from any folder.
    EXPECT_EQ(documentText(last.get(), 1), stri(225, {"4em"}));
    EXPECT_EQ(documentText(last.get(), 2), stri(226, {"4em"}));
    EXPECT_NE(stri(226).find("window.browse()"), std::string::npos);
    // Written again while the page shown before still holds its file.
    auto again = open("oeb:library?cat=KTQ_news_");
    ASSERT_TRUE(again.get());
    EXPECT_NE(documentText(again.get()).find("Gazette"), std::string::npos);
    EXPECT_EQ(documentText(again.get(), 1), stri(225, {"4em"}));
}

TEST_F(InternalPagesTest, ABooksTextStandsLiterallyAndItsLinkStillOpens)
{
    // Holds the four characters that decoded restores and an apostrophe, which the page leaves as
    // it is. Serving as both title and file name, it passes through the text, the link and the
    // script.
    const std::string name = "<b>\"x\"&'";
    ASSERT_TRUE(writeTestBook(book(name + ".prc"), name, 1));
    const std::string page = pageText("oeb:library?cat=KTQ_book_");
    EXPECT_NE(page.find(">&lt;b&gt;&quot;x&quot;&amp;'</A>"), std::string::npos) << page;
    const auto hrefs = attributes(page, "HREF");
    ASSERT_FALSE(hrefs.empty());
    // Searched by value, since the page may carry other links: one of them has to decode to the
    // exact path.
    const auto link = std::find(hrefs.begin(), hrefs.end(), book(name + ".prc"));
    ASSERT_NE(link, hrefs.end());
    EXPECT_TRUE(open(*link).get());
    const auto scripts = scriptsOf(page);
    ASSERT_FALSE(scripts.empty());
    // The parsed argument must equal the path, so neither the quotes nor the apostrophe in it may
    // end the argument early.
    EXPECT_EQ(std::string(scripts[0].text(0).view()), book(name + ".prc"));
}

TEST_F(InternalPagesTest, TheCategoryComesFromTheQueryOrTheStore)
{
    const std::u16string news = utf16("KTQ_news_");
    // The setters of the store answer an error, so false means success here and in the other
    // tests.
    ASSERT_FALSE(global.setLibraryCategory(news.data(), uint32_t(news.size())));
    pageText("oeb:library");
    EXPECT_EQ(shownText(), "?cat=KTQ_news_");

    // A query is stored.
    pageText("oeb:library?cat=KTQ_usercat_");
    uint32_t count = 0;
    const char16_t* stored = global.libraryCategory(&count);
    ASSERT_NE(stored, nullptr);
    // The length comes from count, so the comparison does not depend on a terminator after the
    // stored text.
    EXPECT_EQ(std::u16string(stored, count), utf16("KTQ_usercat_"));

    engine::Location builtIn, user, other;
    builtIn.kind = user.kind = engine::LOCATION_INTERNAL;
    builtIn.id = user.id = engine::PAGE_LIBRARY;
    // The mixed case is deliberate: "ktq_DOC_" must still count as a standard list, while the
    // plain number 3 stands for a category of the user.
    builtIn.text = ByteString::fromCString("?cat=ktq_DOC_");
    user.text = ByteString::fromCString("?cat=3");
    // A page other than the library, with no category in its text, is answered as standard too.
    other.kind = engine::LOCATION_INTERNAL;
    other.id = engine::PAGE_ABOUT;
    EXPECT_TRUE(showsStandardList(library, builtIn));
    EXPECT_FALSE(showsStandardList(library, user));
    EXPECT_TRUE(showsStandardList(library, other));
}

TEST_F(InternalPagesTest, UserCategoriesAndEmptyLists)
{
    // The mark-up characters must come out escaped in both the category list and the heading,
    // while setBookCategory below takes the plain name.
    const std::u16string fiction = utf16("Fiction <&>");
    const uint32_t id = global.addCategory(fiction.data(), uint32_t(fiction.size()));
    ASSERT_NE(id, foundation::RECORD_NONE);
    const std::u16string empty = utf16("Empty");
    const uint32_t emptyId = global.addCategory(empty.data(), uint32_t(empty.size()));
    ASSERT_TRUE(writeTestBook(book("f.prc"), "Novel", 1));
    ASSERT_TRUE(writeTestBook(book("g.prc"), "Other", 1));
    ASSERT_TRUE(setBookCategory(book("f.prc"), "Fiction <&>"));

    // The query lists the categories and not their books. The count is 2 because a category
    // without books is counted as well.
    const std::string categories = pageText("oeb:library?cat=KTQ_usercat_");
    EXPECT_NE(categories.find("<H2>Categories (2)</H2>" + stri(21)), std::string::npos);
    // The closing quote keeps a longer number from matching: with id 3, a link ending in cat=31
    // would not pass.
    EXPECT_NE(categories.find("cat=" + std::to_string(id) + "\""), std::string::npos);
    EXPECT_NE(categories.find("Fiction &lt;&amp;&gt;"), std::string::npos);
    for (const CommandRecord& r : scriptsOf(categories))
        EXPECT_EQ(r.object, OBJECT_LIBRARY);

    // Only f.prc was put into the category, so the heading counts 1 and Other stays out although
    // it lies beside Novel.
    const std::string listed = pageText("oeb:library?cat=" + std::to_string(id));
    EXPECT_NE(listed.find("<H2>Fiction &lt;&amp;&gt; (1)</H2>"), std::string::npos) << listed;
    EXPECT_NE(listed.find(">Novel<"), std::string::npos);
    EXPECT_EQ(listed.find(">Other<"), std::string::npos);
    EXPECT_NE(listed.find(stri(23)), std::string::npos);

    // A category that exists but holds no book still gives a page, unlike the unknown number at
    // the end of the test.
    const std::string none = pageText("oeb:library?cat=" + std::to_string(emptyId));
    EXPECT_NE(none.find("oeb:ktq_iconlib$11"), std::string::npos);
    EXPECT_NE(none.find(stri(23)), std::string::npos);

    // With both books deleted there is nothing left to list, which brings up the text for an empty
    // list.
    std::filesystem::remove(book("f.prc"));
    std::filesystem::remove(book("g.prc"));
    const std::string noBooks = pageText("oeb:library?cat=KTQ_doc_");
    // The empty list names the folder it looked in and how to open a book.
    std::string folder = root / "Documents/My eBooks";
    EXPECT_NE(noBooks.find(stri(19, {folder}) + stri(22)), std::string::npos) << noBooks;
    EXPECT_NE(stri(19).find("window.browse()"), std::string::npos);
    // An unknown category number writes nothing.
    EXPECT_EQ(pageText("oeb:library?cat=999"), "(nothing opened)");
}

TEST_F(InternalPagesTest, TheRedirectOpensABookByItsDatabaseName)
{
    ASSERT_TRUE(writeTestBook(book("x.prc"), "Some Title", 1, "<P>Redirected."));
    // The answer is the text of the book itself, not of a page that links to it. Both "+" and
    // "%20" stand for the space in the title, and a title that no book has opens nothing.
    EXPECT_EQ(pageText("oeb:library?title=Some+Title"), "<P>Redirected.");
    EXPECT_EQ(pageText("oeb:library?title=Some%20Title"), "<P>Redirected.");
    EXPECT_EQ(pageText("oeb:library?title=Nobody"), "(nothing opened)");
}

TEST_F(InternalPagesTest, TheBookmarkListFiltersByKindAndKeepsTheFilter)
{
    const std::string path = book("marked.prc");
    ASSERT_TRUE(writeTestBook(path, "Marked", 1));
    {
        foundation::AnnotationStore store;
        ASSERT_FALSE(store.openOrCreate(ansi(path), "Marked", 6, false));
        const std::u16string note = utf16("a <note>");
        const uint32_t bookmark = store.addAnnotation(0, 1, 0, 3, 0, foundation::ANNOTATION_BOOKMARK);
        // The fourth argument is the page: the 7 given here returns as "Page 7" in the list and
        // from annotationPlace below.
        const uint32_t highlight = store.addAnnotation(2, 4, 2, 7, 0, foundation::ANNOTATION_HIGHLIGHT);
        ASSERT_NE(bookmark, foundation::RECORD_NONE);
        ASSERT_FALSE(store.setAnnotationText(highlight, note.data(), uint32_t(note.size())));
        // Closed before the page is opened, because the page works on the same store: it reads the
        // annotations and writes its filter there.
        store.close();
    }
    // The address of the bookmark list names no book; the page takes the last book of the global
    // store.
    ASSERT_FALSE(global.setLastBook(path.data(), uint32_t(path.size())));

    const std::string highlights = pageText("oeb:bookmarks?cat=KTQ_highlights_", PAGE_BOOK_BOOKMARK_LIST);
    EXPECT_NE(highlights.find("<H2>Highlights (1)</H2>"), std::string::npos) << highlights;
    EXPECT_NE(highlights.find("Page 7: a &lt;note&gt;"), std::string::npos);
    EXPECT_NE(highlights.find("oeb:ktq_iconlib$23"), std::string::npos);
    const auto scripts = scriptsOf(highlights);
    // Three scripts for the one annotation listed; with both listed the page has six.
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0].object, OBJECT_BOOKMARKS);
    EXPECT_EQ(scripts[0].command, 19); // goto the annotation
    // The script carries the number of the annotation and not its page. Looking that number up in
    // the store below must lead to page 7, which proves it is the highlight.
    uint32_t goesTo = 0;
    EXPECT_TRUE(scripts[0].unsignedArgument(0, goesTo));
    {
        foundation::AnnotationStore store;
        ASSERT_FALSE(store.open(ansi(path), true));
        // Opening the page with a kind has stored that kind as the filter; highlights are kept as
        // 4.
        EXPECT_EQ(store.listFilter(), 4u);
        uint32_t page = 0;
        ASSERT_FALSE(store.annotationPlace(goesTo, nullptr, nullptr, nullptr, &page, nullptr));
        EXPECT_EQ(page, 7u);
    }
    // Without a kind the stored filter holds.
    EXPECT_NE(pageText("oeb:bookmarks").find("<H2>Highlights (1)</H2>"), std::string::npos);
    const std::string all = pageText("oeb:bookmarks?cat=KTQ_all_");
    EXPECT_NE(all.find("(2)"), std::string::npos);
    // Two annotations with three scripts each.
    EXPECT_EQ(scriptsOf(all).size(), 6u);
    EXPECT_EQ(documentText(last.get(), 1), stri(227, {"4em"}));
}

TEST_F(InternalPagesTest, TheCartListsItsItemsAndItsRemoveLinkNamesThem)
{
    std::unique_ptr<engine::InteractionLog> log = engine::InteractionLog::open(files);
    ASSERT_NE(log, nullptr);
    // The library is handed a plain pointer while the test owns the log, so it has to be attached
    // again without the log before the log is freed at the end of the test.
    library.attach(nullptr, &files, &global, log.get());
    engine::CartList* cart = log->cartList(ByteString::fromCString("shop"));
    ASSERT_NE(cart, nullptr);
    ASSERT_TRUE(cart->addEntry(ByteString::fromCString("first <one>")));
    ASSERT_TRUE(cart->addEntry(ByteString::fromCString("second")));

    std::string page = pageText("oeb:cart?name=shop&title=It's", PAGE_BOOK_CART);
    EXPECT_NE(page.find("<H2>It's</H2>"), std::string::npos) << page;
    EXPECT_NE(page.find("first &lt;one&gt;"), std::string::npos);
    std::vector<CommandRecord> scripts = scriptsOf(page);
    // Submit, two removals, reset.
    ASSERT_EQ(scripts.size(), 4u);
    // The apostrophe has to arrive as part of the title; taken as a closing quote it would cut the
    // argument short after "It".
    EXPECT_EQ(std::string(scripts[0].text(1).view()), "It's");
    // The first of the two removals, since the script at index 0 is the submit.
    const CommandRecord& remove = scripts[1];
    EXPECT_EQ(remove.object, OBJECT_CART);
    EXPECT_EQ(remove.command, CMD_DELETE);
    // The second argument is the position of the entry in the cart and the first is the name of
    // the cart. Together they are enough to remove "first" and leave "second".
    int32_t item = -1;
    ASSERT_TRUE(remove.signedArgument(1, item));
    EXPECT_EQ(std::string(remove.text(0).view()), "shop");
    // What the cart's remove handler does, and the page after it.
    ASSERT_TRUE(log->cartList(remove.text(0))->removeEntry(uint32_t(item)));
    // Drops the earlier cart page before the same address is written and opened again.
    last = nullptr;
    page = pageText("oeb:cart?name=shop&title=It's");
    EXPECT_EQ(page.find("first"), std::string::npos);
    EXPECT_NE(page.find("second"), std::string::npos);

    // The interactions form without a book to search gives no results.
    last = nullptr;
    page = pageText("oeb:cart?name=interactions&action=search&title=T", PAGE_BOOK_INTERACTIONS);
    EXPECT_NE(page.find("Results: 0."), std::string::npos) << page;
    // The same action under another cart name gives no page at all, where interactions gives a
    // page with zero results.
    EXPECT_EQ(pageText("oeb:cart?name=other&action=search"), "(nothing opened)");
    // Takes the log away from the library while it still exists.
    library.attach(nullptr, &files, &global, nullptr);
    last = nullptr;
}

// A last book with three search indexes: the words of the cart related
// through their classes (as the engine's own search tests build them).
TEST_F(InternalPagesTest, TheInteractionsPageListsAndLinksItsResults)
{
    namespace et = engine::testing;
    // Builds an index whose entries can carry the tags 40, 23 and 37, each marked by its own two
    // bits of the control byte: 0x03, 0x0C and 0x30. With two entries per record, the three words
    // of the first index need more than one record.
    auto tiny = [](std::vector<et::IndexEntry> entries) {
        et::IndexSpec s;
        s.controlBytes = {{{40, 1, 0x03}, {23, 1, 0x0C}, {37, 1, 0x30}}};
        s.entries = std::move(entries);
        s.entriesPerRecord = 2;
        return s;
    };
    // Tag 40 gives a word its class as a position in the second index: aspirin has 0, which is c0,
    // while salt and warfarin have 1, which is c1.
    const auto a = et::buildIndex(tiny({{"aspirin", {{40, {0}}}}, {"salt", {{40, {1}}}}, {"warfarin", {{40, {1}}}}}));
    // The relation stands on c0 alone: tag 23 names class 1, which is c1, and tag 37 names entry 0
    // of the third index, the bleeding text. c1 carries nothing, so the pair is found from one
    // side.
    const auto b = et::buildIndex(tiny({{"c0", {{23, {1}}, {37, {0}}}}, {"c1", {}}}));
    const auto c = et::buildIndex(tiny({{"<I>bleeding</I>", {}}}));
    et::BookSpec spec = et::indexBookSpec();
    for (const auto* part : {&a, &b, &c})
        spec.extraRecords.insert(spec.extraRecords.end(), part->begin(), part->end());
    // Each search index is named by its first record, and the parts were appended in the order a,
    // b, c. If a took 3 records and b took 2, the indexes would start at extra records 0, 3 and 5.
    spec.searchIndexes[0] = et::extraRecord(0);
    spec.searchIndexes[1] = et::extraRecord(uint32_t(a.size()));
    spec.searchIndexes[2] = et::extraRecord(uint32_t(a.size() + b.size()));
    const std::string path = book("interact.prc");
    ASSERT_TRUE(et::writeFile(path, et::buildBook(spec).file));
    ASSERT_FALSE(global.setLastBook(path.data(), uint32_t(path.size())));

    std::unique_ptr<engine::InteractionLog> log = engine::InteractionLog::open(files);
    ASSERT_NE(log, nullptr);
    library.attach(nullptr, &files, &global, log.get());
    engine::CartList* cart = log->cartList(ByteString::fromCString("interactions"));
    ASSERT_TRUE(cart->addEntry(ByteString::fromCString("aspirin")));
    ASSERT_TRUE(cart->addEntry(ByteString::fromCString("warfarin")));

    const std::string page = pageText("oeb:cart?name=interactions&action=search&title=Drugs", PAGE_BOOK_INTERACTIONS);
    // One result for the pair aspirin and warfarin. Salt shares the class of warfarin but is not
    // in the cart, so it adds none.
    EXPECT_NE(page.find("<H2>Drugs</H2><P>Results: 1"), std::string::npos) << page;
    const size_t result =
        page.find("<P><IMG SRC=\"oeb:ktq_iconlib$34\"> <B>aspirin - c0</B> warfarin c1<I>bleeding</I></P>");
    ASSERT_NE(result, std::string::npos) << page;
    // The list entry links to its result.
    char digits[16];
    // The link gives the place of its result as a decimal offset into the page text, padded to
    // eight digits: a result at 1234 is linked as FILEPOS=00001234. The offset found in the page
    // must therefore be the one the link carries.
    std::snprintf(digits, sizeof digits, "%08zu", result);
    EXPECT_NE(page.find(std::string("FILEPOS=") + digits + ">aspirin warfarin</A>"), std::string::npos) << page;

    // One word alone relates nothing.
    ASSERT_TRUE(cart->removeEntry(1));
    last = nullptr;
    EXPECT_NE(pageText("oeb:cart?name=interactions&action=search&title=Drugs").find("Results: 0."), std::string::npos);
    // As in the cart test, the library must give up the log before the local owner frees it.
    library.attach(nullptr, &files, &global, nullptr);
    last = nullptr;
}

TEST_F(InternalPagesTest, TheAboutPageAndThePagesThatOpenNothing)
{
    const std::string about = pageText("oeb:about", PAGE_BOOK_ABOUT);
    // What the program is and its version; nothing a user cannot read.
    EXPECT_NE(about.find("Inkvale Reader shows e-books"), std::string::npos) << about;
    EXPECT_NE(about.find("Version 4.5, build 4.4."), std::string::npos) << about;
    EXPECT_EQ(about.find("page width"), std::string::npos) << about;
    EXPECT_EQ(documentText(last.get(), 1), stri(229));
    // Compared with the marker of pageText, so a page that opened with empty text would fail as
    // well.
    for (const char* address : {"oeb:annotations", "oeb:bookstore", "oeb:splashscreen"})
        EXPECT_EQ(pageText(address), "(nothing opened)") << address;
}

TEST_F(InternalPagesTest, HelpAndTheDropCapitalsOpenTheirFixedBooks)
{
    const std::string help = pageText("oeb:help");
    EXPECT_NE(help.find("Inkvale Reader Help"), std::string::npos);
    auto capitals = open("oeb:ktq_lettrines");
    ASSERT_TRUE(capitals.get());
    // A picture per letter, as a record stream of the book.
    for (int32_t n : {1, 26}) {
        // The loop takes both ends of the alphabet: the pictures are numbered from 1, so 26 is the
        // last letter.
        engine::Location location;
        location.parse(ByteString::fromCString("oeb:ktq_lettrines"), nullptr);
        auto picture = library.openRecordStream(location, n, nullptr);
        ASSERT_TRUE(picture.get()) << n;
    }
}

// Every template of the pages fits its values: its scripts parse once filled.
TEST_F(InternalPagesTest, EveryScriptOfTheTemplatesParses)
{
    // The templates are named by their string numbers. 14 and 15 take their numbers in other
    // places than the rest and get their own values below. The text a\'b already carries its
    // backslash, so it can stand inside a quoted script argument without ending it.
    for (uint32_t n : {13u, 14u, 15u, 193u, 207u, 217u, 236u}) {
        SCOPED_TRACE(n);
        const std::string text = stri(n);
        // A missing template stops the test here, before an empty page is written from it.
        ASSERT_FALSE(text.empty());
        PageBookWriter w(&files);
        // Each turn writes to the same path. The document opened from it is local to the turn, so
        // it is released before the next turn writes the file again.
        const std::string path = root / "t.ktg";
        ASSERT_FALSE(w.open(ansi(path)));
        // Numbers where a template takes one, texts with a quote elsewhere.
        if (n == 14)
            ASSERT_FALSE(w.fillString(n, {1, 2, 3, "d"}));
        else if (n == 15)
            ASSERT_FALSE(w.fillString(n, {1, 2, "c", 4, 5, 6}));
        else
            ASSERT_FALSE(w.fillString(n, {"a\\'b", 1, 33, "d"}));
        // The page must be finished before it can be opened. It is then read back through the
        // library as a book, so the scripts checked are the ones an opened page would have.
        ASSERT_FALSE(w.finish(PAGE_BOOK_ABOUT, 1252, 1));
        engine::Location location;
        location.text = ByteString::fromCString(path.c_str());
        auto document = library.openFile(location);
        const auto scripts = scriptsOf(documentText(document.get()));
        // scriptsOf reports only on scripts it finds, so a page without any would pass unnoticed
        // but for this check.
        EXPECT_FALSE(scripts.empty());
    }
}

} // namespace
} // namespace reader
