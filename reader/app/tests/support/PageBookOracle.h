// An outside reader of page books, written from the record layouts alone: a
// python3 script that walks the database, record 0, the section table, the
// frame trees and the frame map, checks that every offset stays inside its
// record, and prints what it found, one line per fact.
#pragma once

#include "platform/system/Process.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace readertest {

// Locations pack a record and an offset into one word: 0x00010040 means the second record of its
// kind, byte 64. A map begins with the location of its frame tree, and its id words follow. tree()
// walks both in step: a leaf takes one id word, while a group's word holds in its low half how
// many id words its children use, so a wrong count shows at the group's end. Books of a version
// other than 4 stop after the length line. A section table of 3 entries must be 12 + 8 * 3 = 36
// bytes long.
inline const char* const PAGE_BOOK_ORACLE = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
u16 = lambda b, o: struct.unpack_from('>H', b, o)[0]
u32 = lambda b, o: struct.unpack_from('>I', b, o)[0]
assert d[60:68] == b'BOOKZEVO', 'type and creator'
n = u16(d, 76)
offs = [u32(d, 78 + 8 * i) for i in range(n)] + [len(d)]
recs = [d[offs[i]:offs[i + 1]] for i in range(n)]
r0 = recs[0]
assert len(r0) == 224, 'record 0 size'
assert r0[16:20] == b'ZEVO' and u32(r0, 20) == 208, 'book header'
count, size = u16(r0, 8), u16(r0, 10)
assert u16(r0, 0) == 1 and size == 4096, 'stored text, 4096-byte records'
text = b''.join(recs[1:1 + count])
assert all(len(r) == 4096 for r in recs[1:count]), 'full text records'
version = u32(r0, 36)
print('type', u32(r0, 24), 'codepage', u32(r0, 28), 'version', version)
print('length', u32(r0, 4), 'records', count, 'text', len(text))
if version != 4:
    assert r0[40:] == bytes(184), 'zeros after offset 40'
    sys.exit(0)
assert all(u32(r0, o) == 0xFFFFFFFF for o in list(range(40, 80, 4)) + [164, 168]), 'no indexes'
assert u32(r0, 104) == 4, 'reader version'
fdst, sections, fcis, nfcis, flis, nflis = [u32(r0, o) for o in range(192, 216, 4)]
secs = []
if fdst == 0xFFFF:
    secs = [(0, u32(r0, 4))]
else:
    k = 0
    while len(secs) < sections:
        r = recs[fdst + k]
        assert r[0:4] == b'FDST' and u32(r, 4) == 12, 'FDST header'
        c = u32(r, 8)
        assert 12 + 8 * c == len(r) and len(r) <= 62000, 'FDST size'
        secs += [(u32(r, 12 + 8 * i), u32(r, 16 + 8 * i)) for i in range(c)]
        k += 1
print('sections', secs)
for i in range(nflis):
    r = recs[flis + i]
    assert r[0:4] == b'FLIS' and u32(r, 4) == 8 and len(r) % 4 == 0 and len(r) <= 62000, 'FLIS record'

def name(r, o):
    if o == 0xFFFFFFFF:
        return ''
    l = u16(r, o)
    assert o + 2 + l <= len(r), 'name inside its record'
    return r[o + 2:o + 2 + l].decode('cp1252')

def tree(r, o, ids, at):
    # entry at o, its id word at ids[at]; answers (node, next entry, next id)
    flags, unit, sz, no = struct.unpack_from('>HHII', r, o)
    node = {'flags': flags, 'unit': unit, 'size': sz, 'name': name(r, no)}
    word = u32(ids, at)
    o += 12
    if not flags & 1:
        node['id'] = word
        return node, o, at + 4
    cnt, words = u16(r, o), u16(r, o + 2)
    end, idend = o + 4 + 4 * words, at + 4 + 4 * (word & 0xFFFF)
    o += 4
    at += 4
    node['children'] = []
    for _ in range(cnt):
        c, o, at = tree(r, o, ids, at)
        node['children'].append(c)
    assert o == end and at == idend, 'group and id counts'
    return node, o, at

first = recs[fcis]
assert first[0:4] == b'FCIS' and u32(first, 4) == 16 and u32(first, 8) == 16, 'FCIS header'
keys = [u32(first, 16 + 4 * i) for i in range(nfcis)]
print('keys', keys)
for k in range(nfcis):
    r = recs[fcis + k]
    assert r[0:4] == b'FCIS' and len(r) <= 62000, 'FCIS record'
    table = 16 + (4 * nfcis if k == 0 else 0)
    for j in range(u32(r, 12)):
        key, loc = u32(r, table + 8 * j), u32(r, table + 8 * j + 4)
        assert loc >> 16 == k, 'map in its own record'
        mo = loc & 0xFFFF
        fl = u32(r, mo)
        node, _, _ = tree(recs[flis + (fl >> 16)], fl & 0xFFFF, r, mo + 4)
        print('frameset', key, 'map', k, mo, node)
)PY";

// The oracle's output for the book at path; a failed check ends it with a
// line "failed: <check>".
inline std::string runPageBookOracle(const std::string& path)
{
    // Holds the script and its output. The result is read into a string while this is still in
    // scope, so callers depend on no file.
    platformtest::TempRoot root;
    const std::string script = root / "oracle.py";
    const std::string output = root / "out.txt";
    // The stream is a temporary, closed at the end of this statement, so the whole script is on
    // disk before python starts. Its first lines replace print, sending the facts to the output
    // file, line-buffered so that those found before a failed check are kept. The hook turns an
    // uncaught exception into the "failed:" line and exit code 1; the script's own sys.exit(0)
    // does not pass through it.
    std::ofstream(script) << "import sys, traceback\n"
                             "out = open(sys.argv[2], 'w', buffering=1)\n"
                             "def print(*a):\n"
                             "    out.write(' '.join(str(x) for x in a) + '\\n')\n"
                             "def hook(kind, value, tb):\n"
                             "    out.write('failed: %s\\n' % (value or kind.__name__))\n"
                             "    sys.exit(1)\n"
                             "sys.excepthook = hook\n"
                          << PAGE_BOOK_ORACLE;
    platform::Process python = platform::startProcessOs("python3", {script, path, output});
    // The fatal ASSERT forms need a function returning void, so the failure is recorded here and
    // the empty result is returned by hand.
    EXPECT_TRUE(python.valid()) << "python3 is needed for this test";
    if (!python.valid())
        return {};
    // A failed check exits with 1 and fails the test here, but the output is still returned so
    // that the caller can show which check it was.
    EXPECT_EQ(python.wait(60000), 0u);
    std::ifstream in(output);
    // Stream buffer iterators keep spaces and line ends, which formatted reading would skip. An
    // output file that was never made gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace readertest
