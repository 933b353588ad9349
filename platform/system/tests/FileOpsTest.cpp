/*
 * Tests the calls that work on names, such as finding, deleting, copying and moving, and then
 * temporary files and ReplaceWriter. The files are mostly set up and inspected through
 * std::filesystem and POSIX calls, so the code under test is not its own witness. ReplaceWriter
 * writes to a hidden temporary beside the target and renames it over the target on commit, so that
 * a failure at any step leaves the old file whole. Some tests change state of the whole process,
 * such as the current directory, the umask, a signal handler or an environment variable, and must
 * undo it for the tests that follow.
 */
#include "platform/system/Files.h"
#include "platform/system/LastError.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using namespace platform;
using platformtest::readText;
using platformtest::TempRoot;
using platformtest::writeText;
namespace fs = std::filesystem;

// Returns the 1252 names in the order the finder gives them, with attrs, if passed, filled in
// step. An empty result does not say whether nothing matched or the folder is missing; tests that
// care use FileFinder directly and read the last error.
std::vector<std::string> findAll(const std::string& pattern, std::vector<uint32_t>* attrs = nullptr)
{
    std::vector<std::string> names;
    FileFinder f;
    FindData d;
    for (bool ok = f.first(PathArg::native(pattern), d); ok; ok = f.next(d)) {
        names.push_back(d.name);
        if (attrs)
            attrs->push_back(d.attributes);
    }
    return names;
}

TEST(FileFind, PatternsOrderAndAttributes)
{
    TempRoot t;
    for (const char* n : {"ktt1A.tmp", "KTT2B.TMP", "ktt3.txt", "book.prc", ".hidden", "zeta"})
        ASSERT_TRUE(writeText(t / n, "12345"));
    fs::create_directory(t / "Sub");
    // Without write permission the file is reported as read-only.
    fs::permissions(t / "zeta", fs::perms::owner_read);

    std::vector<uint32_t> attrs;
    auto all = findAll(t / "*", &attrs);
    // The order disregards case: "KTT2B.TMP" comes between "ktt1A.tmp" and "ktt3.txt", and "Sub"
    // before "zeta". Sorted by bytes, the capitals would come before "book.prc". The entries "."
    // and ".." are not listed.
    EXPECT_EQ(all, (std::vector<std::string>{".hidden", "book.prc", "ktt1A.tmp", "KTT2B.TMP", "ktt3.txt", "Sub", "zeta"}));
    ASSERT_EQ(attrs.size(), 7u);
    // The leading dot of the name makes the file hidden. NORMAL, as in the next line, stands for a
    // file with no other attribute.
    EXPECT_EQ(attrs[0], FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(attrs[1], FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(attrs[5], FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(attrs[6], FILE_ATTRIBUTE_READONLY);

    EXPECT_EQ(findAll(t / "ktt*.tmp"), (std::vector<std::string>{"ktt1A.tmp", "KTT2B.TMP"}));
    EXPECT_EQ(findAll(t / "*.PRC"), (std::vector<std::string>{"book.prc"}));
    // A backslash separates folders too, even in a path marked native, and a name without
    // wildcards is also matched without regard to case.
    EXPECT_EQ(findAll(t.path() + "\\BOOK.prc"), (std::vector<std::string>{"book.prc"}));
    EXPECT_EQ(findAll(t / "sub/*"), (std::vector<std::string>{})); // empty folder, found without regard to case

    FileFinder f;
    FindData d;
    // No match in a folder that exists is a missing file. A missing folder, or a file in a
    // folder's place, is a missing path.
    EXPECT_FALSE(f.first(PathArg::native(t / "*.none"), d));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(f.first(PathArg::native(t / "missing/*"), d));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(f.first(PathArg::native(t / "book.prc/*"), d));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(f.first(PathArg::native(t / "book.prc"), d));
    EXPECT_EQ(d.size, 5u);
    EXPECT_GT(d.lastWriteTime, 116444736000000000ULL);
    // Running out after a match has its own error, so a caller can tell the end of a listing from
    // an empty one.
    EXPECT_FALSE(f.next(d));
    EXPECT_EQ(getLastError(), ERROR_NO_MORE_FILES);
}

TEST(FileFind, LinksToFoldersAreNotListedAsFolders)
{
    TempRoot t;
    fs::create_directories(t / "tree/real");
    // The link leads back to its own parent, so a walk that took it for a folder would go round in
    // circles.
    fs::create_directory_symlink(t / "tree", t / "tree/loop");
    ASSERT_TRUE(writeText(t / "book.prc", "12345"));
    fs::create_symlink(t / "book.prc", t / "tree/book.prc");
    std::vector<uint32_t> attrs;
    EXPECT_EQ(findAll(t / "tree/*", &attrs), (std::vector<std::string>{"book.prc", "loop", "real"}));
    ASSERT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[0], FILE_ATTRIBUTE_NORMAL); // a link to a file is the file
    // Listed without the directory bit, so a caller that descends into directories passes it by.
    // Asked for by its own path below, the same link shows both bits.
    EXPECT_EQ(attrs[1], FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(attrs[2], FILE_ATTRIBUTE_DIRECTORY);
    // Named by its own path, the link is a folder.
    EXPECT_EQ(getFileAttributes(PathArg::native(t / "tree/loop")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    // A tree walk that deletes what is not a folder removes the link only.
    EXPECT_TRUE(deleteFile(PathArg::native(t / "tree/loop")));
    EXPECT_TRUE(fs::is_directory(t / "tree/real"));
}

TEST(FileFind, NamesInEveryForm)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "caf\xC3\xA9.htm", ""));
    FileFinder f;
    FindData d;
    ASSERT_TRUE(f.first(PathArg::native(t / "*.htm"), d));
    // One file, three spellings: the UTF-8 bytes on the disk, the single 1252 byte 0xE9, and
    // UTF-16.
    EXPECT_EQ(d.osName, "caf\xC3\xA9.htm");
    EXPECT_EQ(d.name, "caf\xE9.htm");
    EXPECT_EQ(d.wideName, u"caf\u00E9.htm");
}

TEST(FileOps, DeleteTreeNeverFollowsLinks)
{
    TempRoot t;
    fs::create_directories(t / "outside/keep");
    ASSERT_TRUE(writeText(t / "outside/keep/file", "survives"));
    fs::create_directories(t / "tree/a/b/c");
    ASSERT_TRUE(writeText(t / "tree/a/b/c/deep", "x"));
    ASSERT_TRUE(writeText(t / "tree/ro", "x"));
    // A read-only file must not stop the removal of a tree, although deleteFile refuses one.
    fs::permissions(t / "tree/ro", fs::perms::owner_read);
    fs::create_directory_symlink(t / "outside", t / "tree/a/linkToDir");
    fs::create_symlink(t / "outside/keep/file", t / "tree/linkToFile");
    fs::create_symlink(t / "nowhere", t / "tree/dangling");

    // The trailing slash is part of the test: the tree folder itself has to go as well.
    EXPECT_TRUE(deleteTree(PathArg::native(t / "tree/")));
    // symlink_status looks at the entry itself. A plain exists follows links and would report a
    // dangling one as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "tree")));
    EXPECT_EQ(readText(t / "outside/keep/file"), "survives");

    // A link given as the tree itself is removed, its target is not.
    fs::create_directory_symlink(t / "outside", t / "toplink");
    EXPECT_TRUE(deleteTree(PathArg::native(t / "toplink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "toplink")));
    EXPECT_EQ(readText(t / "outside/keep/file"), "survives");

    EXPECT_FALSE(deleteTree(PathArg::native(t / "missing")));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileOps, DeleteCreateRemove)
{
    TempRoot t;
    EXPECT_TRUE(createDirectory(PathArg::native(t / "d")));
    EXPECT_FALSE(createDirectory(PathArg::native(t / "d")));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    // The parent is missing and is not made on the way: only the last folder of a path is created.
    EXPECT_FALSE(createDirectory(PathArg::native(t / "x/y")));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(writeText(t / "d/f", "x"));
    EXPECT_FALSE(removeDirectory(PathArg::native(t / "d")));
    EXPECT_EQ(getLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(deleteFile(PathArg::native(t / "d")));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    fs::permissions(t / "d/f", fs::perms::owner_read);
    // POSIX lets a file be deleted if its folder is writable, whatever the file's own mode. The
    // refusal is therefore a check the platform makes itself, and it would be lost if deleteFile
    // only called unlink.
    EXPECT_FALSE(deleteFile(PathArg::native(t / "d/f")));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    fs::permissions(t / "d/f", fs::perms::owner_all);
    EXPECT_TRUE(deleteFile(PathArg::native(t / "d/f")));
    EXPECT_FALSE(deleteFile(PathArg::native(t / "d/f")));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(removeDirectory(PathArg::native(t / "d")));

    ASSERT_TRUE(writeText(t / "Sized.txt", "12345"));
    EXPECT_EQ(fileSize(PathArg::native(t / "sized.TXT")), 5u);
    // A missing file has no size, which differs from a size of 0. isFileReadOnly has no such third
    // answer: false may also mean that there is no file.
    EXPECT_EQ(fileSize(PathArg::native(t / "none")), std::nullopt);
    EXPECT_TRUE(fileExists(PathArg::native(t / "SIZED.txt")));
    EXPECT_FALSE(isFileReadOnly(PathArg::native(t / "Sized.txt")));
    EXPECT_FALSE(isFileReadOnly(PathArg::native(t / "none")));
}

TEST(FileOps, CopyAndMove)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "a", "alpha"));
    ASSERT_TRUE(writeText(t / "b", "beta"));
    // The last argument asks the copy to fail if the target exists; with false the target is
    // replaced.
    EXPECT_FALSE(copyFile(PathArg::native(t / "a"), PathArg::native(t / "b"), true));
    EXPECT_EQ(getLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(readText(t / "b"), "beta");
    EXPECT_TRUE(copyFile(PathArg::native(t / "a"), PathArg::native(t / "b"), false));
    EXPECT_EQ(readText(t / "b"), "alpha");
    EXPECT_TRUE(copyFile(PathArg::native(t / "a"), PathArg::native(t / "c"), true));
    EXPECT_EQ(readText(t / "c"), "alpha");
    EXPECT_FALSE(copyFile(PathArg::native(t / "none"), PathArg::native(t / "d"), false));
    // A copy without a source must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(t / "d"));
    // The copy takes the source's mode however the target is made: new
    // (failing if it exists or not) or replaced.
    ASSERT_TRUE(writeText(t / "ro", "read only"));
    // Mode 0440 has no write bit, so the copy has to write its content into a target that ends up
    // read-only.
    fs::permissions(t / "ro", fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(writeText(t / "old", "old"));
    struct Copy { const char* to; bool failIfExists; } copies[] = {{"ro-new", true}, {"ro-new2", false}, {"old", false}};
    for (const Copy& c : copies) {
        SCOPED_TRACE(c.to);
        EXPECT_TRUE(copyFile(PathArg::native(t / "ro"), PathArg::native(t / c.to), c.failIfExists));
        EXPECT_EQ(readText(t / c.to), "read only");
        EXPECT_EQ(fs::status(t / c.to).permissions(), fs::perms::owner_read | fs::perms::group_read);
    }

    // A move has no option to replace: an existing target is always refused, unlike with POSIX
    // rename, which would overwrite it.
    EXPECT_FALSE(moveFile(PathArg::native(t / "a"), PathArg::native(t / "b")));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readText(t / "b"), "alpha");
    ASSERT_TRUE(writeText(t / "a", "moved"));
    EXPECT_TRUE(moveFile(PathArg::native(t / "a"), PathArg::native(t / "new")));
    EXPECT_EQ(readText(t / "new"), "moved");
    EXPECT_FALSE(fs::exists(t / "a"));
    EXPECT_FALSE(moveFile(PathArg::native(t / "a"), PathArg::native(t / "other")));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

// A rename cannot cross file systems, so this move has to copy the file and then delete the
// source. The test needs two real file systems and is skipped where there is only one.
TEST(FileOps, MoveAcrossFileSystems)
{
    TempRoot t;
    std::string shm = "/dev/shm/inkvale-move-XXXXXX";
    struct stat a {}, b {};
    // mkdtemp replaces the six X in the string itself, so from here on shm holds the real name of
    // the folder.
    if (!mkdtemp(shm.data()))
        GTEST_SKIP() << "no second file system to move to";
    stat(t.path().c_str(), &a);
    stat(shm.c_str(), &b);
    // With the same device number a plain rename would do, and the test would pass without the
    // copy ever running.
    if (a.st_dev == b.st_dev) {
        fs::remove_all(shm);
        GTEST_SKIP() << "/dev/shm is on the same file system";
    }
    ASSERT_TRUE(writeText(t / "book.prc", "contents"));
    fs::permissions(t / "book.prc", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(moveFile(PathArg::native(t / "book.prc"), PathArg::native(shm + "/book.prc")));
    EXPECT_FALSE(fs::exists(t / "book.prc"));
    EXPECT_EQ(readText(shm + "/book.prc"), "contents");
    // Onto an existing file: refused, both stay.
    ASSERT_TRUE(writeText(t / "again", "second"));
    // The rule against replacing holds for the copying path too, and the source may be deleted
    // only after the copy has succeeded.
    EXPECT_FALSE(moveFile(PathArg::native(t / "again"), PathArg::native(shm + "/book.prc")));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readText(t / "again"), "second");
    EXPECT_EQ(readText(shm + "/book.prc"), "contents");
    // Folders move only within a volume.
    fs::create_directory(t / "dir");
    EXPECT_FALSE(moveFile(PathArg::native(t / "dir"), PathArg::native(shm + "/dir")));
    EXPECT_EQ(getLastError(), ERROR_NOT_SAME_DEVICE);
    fs::remove_all(shm);
}

TEST(FileOps, CurrentDirectoryServesRelativeNames)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "file", "x"));
    // The current directory belongs to the whole process. It is saved here and set back at the
    // end, before the folder of this test goes away.
    auto before = currentDirectory();
    ASSERT_TRUE(before);
    ASSERT_TRUE(setCurrentDirectory(PathArg::native(t.path())));
    EXPECT_EQ(currentDirectory(), t.path());
    // A plain relative name, looked up in the directory just set.
    EXPECT_TRUE(fileExists("file"));
    EXPECT_TRUE(deleteFile("file"));

    EXPECT_FALSE(setCurrentDirectory(PathArg::native(t / "missing")));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(writeText(t / "plain", "x"));
    // A path that exists but is no folder has its own error. After either failure the directory
    // set before stays in force.
    EXPECT_FALSE(setCurrentDirectory(PathArg::native(t / "plain")));
    EXPECT_EQ(getLastError(), ERROR_DIRECTORY);
    EXPECT_EQ(currentDirectory(), t.path());
    ASSERT_TRUE(setCurrentDirectory(*before));
}

// A folder 1252 cannot spell gets a link of a name it can, in the
// application data folder, else in the temporary one.
TEST(FileOps, AnsiNameOfAFolderLeadsToIt)
{
    TempRoot t;
    const std::string cyrillic = "\xD0\x94\xD0\xBE\xD0\xBA"; // "Док"
    // Only the parent has letters that 1252 lacks; the folder's own name is plain. The whole path
    // has to be spelled, so a link is needed all the same.
    const std::string folder = t / (cyrillic + "/store");
    fs::create_directories(folder);
    ASSERT_TRUE(writeText(folder + "/a.txt", "a"));
    // Moves the application data and temporary folders under this test's folder, as the expected
    // paths root/AppData and root/tmp show.
    setenv("INKVALE_ROOT", (t / "root").c_str(), 1);

    // A name 1252 spells is its own.
    EXPECT_EQ(ansiNameOfFolder(t / "Caf\xC3\xA9", "Link"), t / "Caf\xE9");

    // This path is plain enough for 1252, so programs that know only byte names can reach the
    // folder through it.
    const std::string link = t / "root/AppData/Store Link";
    EXPECT_EQ(ansiNameOfFolder(folder, "Store Link"), link);
    EXPECT_EQ(readText(link + "/a.txt"), "a");
    // Asked again, and after the link was turned elsewhere: the same name,
    // leading to the folder.
    EXPECT_EQ(ansiNameOfFolder(folder, "Store Link"), link);
    fs::remove(link);
    // The link now leads to the wrong place. The next call must correct it, and not accept it
    // because the name exists.
    fs::create_directory_symlink(t.path(), link);
    EXPECT_EQ(ansiNameOfFolder(folder, "Store Link"), link);
    EXPECT_EQ(fs::read_symlink(link), folder);

    // A real folder of that name is not ours: the temporary folder serves.
    fs::remove(link);
    fs::create_directory(link);
    // Only a link may be replaced. The real folder could hold somebody's files, so it stays and
    // the next place is tried.
    EXPECT_EQ(ansiNameOfFolder(folder, "Store Link"), t / "root/tmp/Store Link");
    EXPECT_TRUE(fs::is_directory(link));
    EXPECT_EQ(readText(t / "root/tmp/Store Link/a.txt"), "a");

    // Under a root 1252 cannot spell neither serves.
    setenv("INKVALE_ROOT", (t / cyrillic).c_str(), 1);
    // Both places lie under the Cyrillic root now, so a link in either would have a path that 1252
    // cannot spell.
    EXPECT_EQ(ansiNameOfFolder(folder, "Store Link"), std::nullopt);
    EXPECT_EQ(getLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // The variable would otherwise send later tests in this process to a folder that no longer
    // exists.
    unsetenv("INKVALE_ROOT");
}

TEST(TempFiles, UniquePrivateNamesInThePerUserFolder)
{
    TempRoot t(true);
    auto a = makeTempFile("ktt");
    auto b = makeTempFile("kttlonger");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    for (const std::string& p : {*a, *b}) {
        // Both names start with "ktt": only the first three characters of a longer prefix are
        // used.
        EXPECT_EQ(p.substr(0, (t / "tmp/ktt").size()), t / "tmp/ktt");
        // Six characters make the name unique and four are ".tmp", so "kttlonger" gives a name as
        // short as "ktt" does.
        EXPECT_EQ(p.size(), (t / "tmp/ktt").size() + 6 + 4);
        EXPECT_EQ(p.substr(p.size() - 4), ".tmp");
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
        // Only the owner may read or write the file, from the moment the caller learns its name.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(findAll(t / "tmp/ktt*.tmp").size(), 2u);
    // A prefix with a slash or leading dots could lead out of the temporary folder. It is refused
    // outright, not shortened or repaired.
    for (const char* bad : {"../", "a/b", "..x"})
        EXPECT_EQ(makeTempFile(bad), std::nullopt) << bad;
}

TEST(TempFiles, ForeignTempFolderIsRefused)
{
    TempRoot t(true);
    // A link may be made before its target. Even though it then leads to a real folder, a
    // temporary folder that is itself a link is not accepted, and makeTempFile fails rather than
    // go elsewhere.
    fs::create_directory_symlink(t / "elsewhere", t / "tmp");
    fs::create_directory(t / "elsewhere");
    EXPECT_EQ(specialFolderOs(SpecialFolder::Temp), std::nullopt);
    EXPECT_EQ(makeTempFile("ktt"), std::nullopt);
}

TEST(ReplaceWriter, ReplacesWholeAndKeepsMode)
{
    TempRoot t;
    std::string target = t / "store.ktq";
    ASSERT_TRUE(writeText(target, "old contents"));
    chmod(target.c_str(), 0640);
    ReplaceWriter w;
    ASSERT_TRUE(w.begin(PathArg::native(target)));
    EXPECT_TRUE(w.write("new ", 4));
    EXPECT_EQ(readText(target), "old contents"); // readers see the old file until the rename
    // Going back overwrites the first three of the four bytes already written, which turns "new "
    // into "NEW ".
    EXPECT_EQ(w.seek(0, SeekOrigin::Begin), 0);
    EXPECT_TRUE(w.write("NEW", 3));
    EXPECT_TRUE(w.commit());
    EXPECT_EQ(readText(target), "NEW ");
    struct stat st {};
    stat(target.c_str(), &st);
    // The rename puts a new file in place of the old one, so the mode 0640 must have been carried
    // over on purpose.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(findAll(t / "*").size(), 1u); // no temporary file left

    // Does begin, write and commit in one call. A target that does not exist yet is simply made.
    EXPECT_TRUE(replaceFileContents(PathArg::native(t / "fresh"), "x", 1));
    EXPECT_EQ(readText(t / "fresh"), "x");
}

TEST(ReplaceWriter, KeepsTheHiddenMark)
{
    TempRoot t;
    std::string hidden = t / "hidden.ktq";
    std::string plain = t / "plain.ktq";
    ASSERT_TRUE(writeText(hidden, "old"));
    ASSERT_TRUE(writeText(plain, "old"));
    // The hidden mark is an extended attribute of the file, not a part of its name. The file
    // renamed into place is a new one without it, so the writer has to copy the mark.
    if (setxattr(hidden.c_str(), "user.hidden", "1", 1, 0) != 0)
        GTEST_SKIP() << "no extended attributes on this file system";
    EXPECT_TRUE(replaceFileContents(PathArg::native(hidden), "new", 3));
    EXPECT_TRUE(replaceFileContents(PathArg::native(plain), "new", 3));
    EXPECT_EQ(readText(hidden), "new");
    char mark[4] = {};
    EXPECT_EQ(getxattr(hidden.c_str(), "user.hidden", mark, sizeof mark), 1);
    EXPECT_EQ(mark[0], '1');
    EXPECT_TRUE(getFileAttributes(PathArg::native(hidden)) & FILE_ATTRIBUTE_HIDDEN);
    // The mark is copied, not set by default: a plain file stays visible.
    EXPECT_FALSE(getFileAttributes(PathArg::native(plain)) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(ReplaceWriter, FailuresLeaveTheOldFileWhole)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "notAFolder", "file"));
    EXPECT_FALSE(replaceFileContents(PathArg::native(t / "notAFolder/store"), "x", 1));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(replaceFileContents(PathArg::native(t / "missing/store"), "x", 1));

    std::string ro = t / "readonly";
    ASSERT_TRUE(writeText(ro, "kept"));
    // A rename needs write permission on the folder only and would replace this file without
    // complaint. The writer must check the target's own mode.
    chmod(ro.c_str(), 0444);
    EXPECT_FALSE(replaceFileContents(PathArg::native(ro), "x", 1));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readText(ro), "kept");

    // A write that runs out of room: the file-size limit stands in for a
    // full disk.
    std::string target = t / "big";
    ASSERT_TRUE(writeText(target, "the old, whole file"));
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the writer can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again afterwards. The first 3000 bytes
    // fit under 4096; the second chunk would reach 6000 and fails.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ReplaceWriter w;
    ASSERT_TRUE(w.begin(PathArg::native(target)));
    std::string chunk(3000, 'z');
    bool first = w.write(chunk.data(), chunk.size());
    bool second = w.write(chunk.data(), chunk.size());
    // After one failed write the later ones and the commit fail as well. Otherwise a file with a
    // gap or a cut end could replace the whole one.
    bool third = w.write("a", 1);
    bool committed = w.commit();
    // The limit and the handler are put back before anything is checked, since the test program's
    // own output could run into the limit. That is why the results are first kept in variables.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_FALSE(committed);
    EXPECT_EQ(getLastError(), ERROR_DISK_FULL);
    EXPECT_EQ(readText(target), "the old, whole file");
    EXPECT_EQ(findAll(t / "*").size(), 3u); // notAFolder, readonly, big: no temporary file
}

TEST(ReplaceWriter, AbortAndLinks)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "real", "old"));
    {
        ReplaceWriter w;
        ASSERT_TRUE(w.begin(PathArg::native(t / "real")));
        // Leaving the block destroys the writer without a commit, which must drop the temporary
        // and leave the target alone.
        w.write("new", 3);
    } // dropped without commit
    EXPECT_EQ(readText(t / "real"), "old");
    EXPECT_EQ(findAll(t / "*").size(), 1u);

    fs::create_symlink(t / "real", t / "link");
    // The file behind the link is replaced. Renaming onto the link's own path would turn the link
    // into a plain file and leave the real one unchanged.
    EXPECT_TRUE(replaceFileContents(PathArg::native(t / "link"), "via link", 8));
    EXPECT_TRUE(fs::is_symlink(t / "link"));
    EXPECT_EQ(readText(t / "real"), "via link");

    fs::create_directory(t / "dir");
    EXPECT_FALSE(replaceFileContents(PathArg::native(t / "dir"), "x", 1));
    EXPECT_TRUE(fs::is_directory(t / "dir"));
}

// A temporary is called a dot, the target's name, a dot and six letters or digits. It is removed
// only if it is also a regular file, belongs to this user and is old enough; every entry below
// breaks one of these rules or keeps them all.
TEST(ReplaceWriter, StaleTemporariesOfTheTargetAreRemoved)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "store.ktq", "store"));
    // Ages a file as a write-back killed that long ago would have left it.
    const auto age = [](const std::string& path, int seconds) {
        const struct timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        // Sets the times of a link itself, not of the file it names. Otherwise the link made below
        // would stay young and pass the test for the wrong reason.
        utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW);
    };
    // The age limit lies somewhere between the 30 seconds that are spared and the 120 that are
    // removed. The table pins no exact value.
    struct Left {
        const char* name;
        int ageSeconds;
        bool removed;
    } left[] = {
        {".store.ktq.a1B2c3", 120, true},
        {".store.ktq.zzzzzz", 61 * 60, true},
        {".store.ktq.Q9q9Q9", 30, false}, // a write-back may still be under way
        {".store.ktq.abc", 120, false},   // not mkstemp's six characters
        {".store.ktq.a-b.c_", 120, false},
        {".other.ktq.a1B2c3", 120, false}, // another store's
        {"store.ktq.a1B2c3", 120, false},
        {".store.ktq.a1B2c3.bad", 120, false},
    };
    for (const Left& l : left) {
        ASSERT_TRUE(writeText(t / l.name, "half"));
        age(t / l.name, l.ageSeconds);
    }
    // Neither a link nor a folder of that name is a temporary.
    fs::create_symlink(t / "store.ktq", t / ".store.ktq.LiNk00");
    age(t / ".store.ktq.LiNk00", 120);
    fs::create_directory(t / ".store.ktq.DiR000");
    age(t / ".store.ktq.DiR000", 120);
    int expected = 0;
    // Another user's file is left alone (only root can make one here).
    if (geteuid() == 0) {
        ASSERT_TRUE(writeText(t / ".store.ktq.OtHeR0", "theirs"));
        // Apart from its owner this file meets every condition for removal, so it tests the
        // ownership rule alone.
        ASSERT_EQ(chown((t / ".store.ktq.OtHeR0").c_str(), 4242, 4242), 0);
        age(t / ".store.ktq.OtHeR0", 120);
    }

    for (const Left& l : left) {
        if (l.removed)
            ++expected;
    }
    // The call returns how many files it removed: two here, the first two rows of the table.
    EXPECT_EQ(removeStaleReplaceFiles(PathArg::native(t / "store.ktq")), expected);
    for (const Left& l : left)
        EXPECT_EQ(fs::exists(t / l.name), !l.removed) << l.name;
    // is_symlink looks at the link itself. exists would answer for store.ktq, which is there in
    // any case.
    EXPECT_TRUE(fs::is_symlink(t / ".store.ktq.LiNk00"));
    EXPECT_TRUE(fs::is_directory(t / ".store.ktq.DiR000"));
    if (geteuid() == 0) {
        EXPECT_TRUE(fs::exists(t / ".store.ktq.OtHeR0"));
    }
    EXPECT_EQ(readText(t / "store.ktq"), "store");

    // Through a link, the temporaries lie beside the file it names.
    fs::create_directory(t / "real");
    ASSERT_TRUE(writeText(t / "real/book.ktq", "b"));
    ASSERT_TRUE(writeText(t / "real/.book.ktq.x1y2z3", "half"));
    age(t / "real/.book.ktq.x1y2z3", 120);
    fs::create_symlink(t / "real/book.ktq", t / "book.ktq");
    // The link is resolved first, so the search runs in the folder "real" and not beside the link.
    EXPECT_EQ(removeStaleReplaceFiles(PathArg::native(t / "book.ktq")), 1);
    EXPECT_FALSE(fs::exists(t / "real/.book.ktq.x1y2z3"));
}

} // namespace

namespace {

// Sets the umask for one scope.
struct UmaskFor {
    // umask sets the new mask and returns the former one, which the destructor puts back. Scopes
    // may be nested, as each restores what it found.
    explicit UmaskFor(mode_t mask) : old(umask(mask)) {}
    ~UmaskFor() { umask(old); }
    mode_t old;
};

// Returns the permission bits, or 0 if the file cannot be examined. No test expects 0, so a
// missing file fails its check and does not pass by chance.
unsigned modeOf(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

} // namespace

TEST(ReplaceWriter, EveryWriteSweepsTheStaleTemporariesOfItsTarget)
{
    TempRoot t;
    ASSERT_TRUE(writeText(t / "config.xml", "old"));
    const struct timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_TRUE(writeText(t / ".config.xml.OlD123", "half"));
    utimensat(AT_FDCWD, (t / ".config.xml.OlD123").c_str(), hourAgo, 0);
    ASSERT_TRUE(writeText(t / ".config.xml.NeW123", "under way"));
    ASSERT_TRUE(writeText(t / ".other.xml.OlD123", "half"));
    utimensat(AT_FDCWD, (t / ".other.xml.OlD123").c_str(), hourAgo, 0);

    // Nothing here calls removeStaleReplaceFiles. An ordinary write must do the sweeping itself,
    // and only for its own target.
    EXPECT_TRUE(replaceFileContents(PathArg::native(t / "config.xml"), "new", 3));
    EXPECT_EQ(readText(t / "config.xml"), "new");
    EXPECT_FALSE(fs::exists(t / ".config.xml.OlD123"));
    EXPECT_TRUE(fs::exists(t / ".config.xml.NeW123")); // another write may own it
    EXPECT_TRUE(fs::exists(t / ".other.xml.OlD123"));
}

// The mode asked for counts only when the write creates the file. An existing file keeps its own,
// be it wider or narrower: 0644 stays under Private, 0600 stays under Shared.
TEST(ReplaceWriter, ANewFileTakesItsModeAndAnExistingOneKeepsIts)
{
    TempRoot t;
    // With no bits masked the modes seen are the ones the code asks for. Under a usual umask of
    // 022 a shared file would show 0644 instead of 0666.
    UmaskFor open(0);
    struct Case {
        const char* name;
        NewFileMode mode;
        const char* existing; // null: the write makes the file
        unsigned existingMode;
        unsigned expected;
    } cases[] = {
        {"shared", NewFileMode::Shared, nullptr, 0, 0666},
        {"private", NewFileMode::Private, nullptr, 0, 0600},
        {"private-over-0644", NewFileMode::Private, "old", 0644, 0644},
        {"shared-over-0600", NewFileMode::Shared, "old", 0600, 0600},
    };
    for (const Case& c : cases) {
        const std::string path = t / c.name;
        if (c.existing) {
            ASSERT_TRUE(writeText(path, c.existing));
            ASSERT_EQ(chmod(path.c_str(), c.existingMode), 0);
        }
        ReplaceWriter w;
        ASSERT_TRUE(w.begin(PathArg::native(path), c.mode)) << c.name;
        ASSERT_TRUE(w.write("new", 3));
        // Until the rename the temporary is the writer's alone, whatever
        // the file will be.
        for (const auto& entry : fs::directory_iterator(t.path())) {
            const std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the temporary's prefix.
            if (name.rfind("." + std::string(c.name) + ".", 0) == 0) {
                EXPECT_EQ(modeOf(entry.path().string()), 0600u) << name;
            }
        }
        ASSERT_TRUE(w.commit());
        EXPECT_EQ(modeOf(path), c.expected) << c.name;
    }
    {
        // A shared file still obeys the umask: 0666 without the bits of 077 is 0600. When the
        // block ends the mask is 0 again for the files below.
        UmaskFor strict(077);
        EXPECT_TRUE(replaceFileContents(PathArg::native(t / "under-077"), "x", 1, NewFileMode::Shared));
        EXPECT_EQ(modeOf(t / "under-077"), 0600u);
    }

    // The private flag of File follows the same rule as the writer: 0600 for a file it creates,
    // 0666 without the flag.
    File made(PathArg::native(t / "made"), FILE_FLAG_READ | FILE_FLAG_WRITE | FILE_FLAG_CREATE_NEW | FILE_FLAG_PRIVATE);
    ASSERT_TRUE(made.isOpen());
    EXPECT_EQ(modeOf(t / "made"), 0600u);
    File plain(PathArg::native(t / "plain"), FILE_FLAG_READ | FILE_FLAG_WRITE | FILE_FLAG_CREATE_NEW);
    EXPECT_EQ(modeOf(t / "plain"), 0666u);
    ASSERT_TRUE(writeText(t / "kept", "x"));
    ASSERT_EQ(chmod((t / "kept").c_str(), 0644), 0);
    // Open always finds the file already there, so the private flag must not narrow its 0644.
    File kept(PathArg::native(t / "kept"), FILE_FLAG_READ | FILE_FLAG_WRITE | FILE_FLAG_OPEN_ALWAYS | FILE_FLAG_PRIVATE);
    ASSERT_TRUE(kept.isOpen());
    EXPECT_EQ(modeOf(t / "kept"), 0644u);
}

TEST(ProgramStart, AWritePastTheFileSizeLimitFailsInsteadOfKilling)
{
    // Every program loads the platform: SIGXFSZ is ignored from the start,
    // so the write fails with EFBIG and is said like a full disk.
    struct sigaction now {};
    // A null new action only reads the present one. The test sets nothing itself, so an ignored
    // signal must come from loading the platform. The test with the size limit puts back the
    // handler it found and does not disturb this.
    ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}
