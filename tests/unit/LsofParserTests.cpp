/*
 * Tests the lsof parser, which turns lsof's field stream into open-file records kept only when
 * their path lies within one of the given mount points, and sorts them. The helpers process and
 * file build that stream byte by byte, and summary flattens the parsed records into one string per
 * case so a single comparison covers every field. Further tests check isWithin on its own, the
 * escaping lsof applies to names through encodeName and decodeName, and the optional PathExists
 * callback that decides between readings of a caret. Names, mount points and expected paths are
 * raw bytes, while fields are lsof's escaped text.
 */
#include "service/LsofParser.h"

#include <gtest/gtest.h>

#include <set>

namespace vantrel {
namespace {

// Builds lsof's field stream: each field ends in NUL, each set in a line feed.
std::string process(int pid, const std::string& command, const std::string& uid) {
    // Writes one process set with p, c and u fields. The uid goes in as text so cases can feed
    // values that do not parse, such as "me" or "99999999999".
    return "p" + std::to_string(pid) + std::string(1, '\0') + "c" + command + std::string(1, '\0') + "u" + uid +
           std::string(1, '\0') + "\n";
}
// Writes one file set. An empty access, size or name leaves that field out altogether, which
// models lsof omitting it; the f and t fields are always written.
std::string file(const std::string& fd, const std::string& access, const std::string& type, const std::string& size,
                 const std::string& name) {
    std::string out = "f" + fd + std::string(1, '\0');
    if (!access.empty()) out += "a" + access + std::string(1, '\0');
    out += "t" + type + std::string(1, '\0');
    if (!size.empty()) out += "s" + size + std::string(1, '\0');
    if (!name.empty()) out += "n" + name + std::string(1, '\0');
    return out + "\n";
}

// Absent uid or byte count shows as "-". Paths start with '/', so a record reads like
// "12/Preview/501/4/r/REG/100//Volumes/Data/a.pdf;", with the doubled slash between size and path.
std::string summary(const std::vector<OpenFile>& files) {
    std::string out;
    for (const auto& f : files) {
        out += std::to_string(f.pid) + "/" + f.command + "/" + (f.uid ? std::to_string(*f.uid) : "-") + "/" +
               f.descriptor + "/" + f.access + "/" + f.type + "/" + (f.bytes ? std::to_string(*f.bytes) : "-") + "/" +
               f.path + ";";
    }
    return out;
}

TEST(LsofParser, Cases) {
    const std::vector<std::string> mounts{"/Volumes/Data"};
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> mounts;
        std::string expected;
    };
    // Only the first of these two files lies under /Volumes/Data; the second must be filtered out.
    const std::string one = process(12, "Preview", "501") + file("4", "r", "REG", "100", "/Volumes/Data/a.pdf") +
                            file("5", "r", "REG", "7", "/Users/me/elsewhere");
    std::string noFinalLineFeed = one;
    // Dropping the last line feed checks that a set still ending at the end of input is finished
    // and kept.
    noFinalLineFeed.pop_back();
    // In the order case, as the expected string shows, the w and u entries come first, REG before
    // CHR; the rest follow by type, pid and path, so pid 30's b precedes z and its DIR comes last.
    // In "huge and signed numbers" the size -1 is kept, while the set with pid -3 hides its file
    // entirely.
    const Case cases[] = {
        {"empty", "", mounts, ""},
        {"only the file on the volume", one, mounts, "12/Preview/501/4/r/REG/100//Volumes/Data/a.pdf;"},
        {"missing trailing line feed", noFinalLineFeed, mounts, "12/Preview/501/4/r/REG/100//Volumes/Data/a.pdf;"},
        {"file set without a name is dropped",
         process(12, "x", "501") + file("4", "r", "REG", "1", "") + file("5", "w", "REG", "2", "/Volumes/Data/b"),
         mounts, "12/x/501/5/w/REG/2//Volumes/Data/b;"},
        {"unreadable uid and size are absent",
         process(12, "x", "me") + file("4", "r", "REG", "12k", "/Volumes/Data/b"), mounts,
         "12/x/-/4/r/REG/-//Volumes/Data/b;"},
        {"trailing slash on the mount path", process(12, "x", "501") + file("cwd", " ", "DIR", "", "/Volumes/Data"),
         {"/Volumes/Data/"}, "12/x/501/cwd/ /DIR/-//Volumes/Data;"},
        {"a neighbour volume is not this one",
         process(12, "x", "501") + file("4", "r", "REG", "", "/Volumes/Data 2/x") +
             file("5", "r", "REG", "", "/Volumes/Database"),
         mounts, ""},
        {"a bad pid hides its files until the next process",
         process(12, "x", "501") + "pNaN" + std::string(1, '\0') + "\n" + file("4", "r", "REG", "", "/Volumes/Data/h") +
             process(13, "y", "501") + file("4", "r", "REG", "", "/Volumes/Data/k"),
         mounts, "13/y/501/4/r/REG/-//Volumes/Data/k;"},
        {"garbage chunks are ignored, with the field they hide",
         std::string("lsof: WARNING: can't stat() fuse\n") + std::string(1, '\0') + process(12, "x", "501") +
             "Zunknown" + std::string(1, '\0') + std::string(3, '\0') + file("4", "r", "REG", "", "/Volumes/Data/g"),
         mounts, "12/x/501/4/r/REG/-//Volumes/Data/g;"},
        {"order: writable, then regular, then pid, then path",
         process(30, "c", "501") + file("1", "r", "DIR", "", "/Volumes/Data/d") +
             file("2", "r", "REG", "", "/Volumes/Data/z") + file("3", "r", "REG", "", "/Volumes/Data/b") +
             process(20, "b", "501") + file("1", "u", "CHR", "", "/Volumes/Data/tty") +
             file("2", "r", "REG", "", "/Volumes/Data/y") + process(10, "a", "501") +
             file("1", "w", "REG", "", "/Volumes/Data/w") + file("2", "rw", "REG", "", "/Volumes/Data/x"),
         mounts,
         "10/a/501/1/w/REG/-//Volumes/Data/w;20/b/501/1/u/CHR/-//Volumes/Data/tty;"
         "10/a/501/2/rw/REG/-//Volumes/Data/x;20/b/501/2/r/REG/-//Volumes/Data/y;"
         "30/c/501/3/r/REG/-//Volumes/Data/b;30/c/501/2/r/REG/-//Volumes/Data/z;30/c/501/1/r/DIR/-//Volumes/Data/d;"},
        {"files on either of two volumes",
         process(12, "x", "501") + file("4", "r", "REG", "", "/Volumes/B/1") + file("5", "r", "REG", "", "/Volumes/A/2"),
         {"/Volumes/A", "/Volumes/B"}, "12/x/501/5/r/REG/-//Volumes/A/2;12/x/501/4/r/REG/-//Volumes/B/1;"},
        {"huge and signed numbers",
         process(12, "x", "99999999999") + file("4", "r", "REG", "-1", "/Volumes/Data/n") + process(-3, "neg", "501") +
             file("4", "r", "REG", "", "/Volumes/Data/m"),
         mounts, "12/x/-/4/r/REG/-1//Volumes/Data/n;"},
        {"invalid UTF-8 in names is kept as it is",
         process(12, "c\xFF", "501") + file("4", "r", "REG", "", "/Volumes/Data/\xFE.txt"), mounts,
         "12/c\xFF/501/4/r/REG/-//Volumes/Data/\xFE.txt;"},
        {"escaped names and command names come back as their bytes",
         process(12, "s\\xc3\\xa9^A\\\\x41\\t\\xff", "0") +
             file("3", "r", "REG", "", "/Volumes/Data/Cl\\xc3\\xa9 USB/nl\\nx"),
         mounts, "12/s\xC3\xA9\x01\\x41\t\xFF/0/3/r/REG/-//Volumes/Data/Cl\xC3\xA9 USB/nl\nx;"},
    };
    // The case name is printed on failure so a broken row can be found in the table.
    for (const auto& c : cases) EXPECT_EQ(summary(LsofParser::parse(c.data, c.mounts)), c.expected) << c.name;
}

// isWithin must treat a precomposed é and e plus a combining acute as the same name in either
// direction, yet plain "Cafe" without the accent is a different folder.
TEST(LsofParser, ComposedAndDecomposedAccentsAreTheSamePath) {
    const std::string composed = "/Volumes/Caf\xC3\xA9";
    const std::string decomposed = "/Volumes/Cafe\xCC\x81";
    EXPECT_TRUE(LsofParser::isWithin(decomposed + "/menu.txt", composed));
    EXPECT_TRUE(LsofParser::isWithin(composed, decomposed + "/"));
    EXPECT_FALSE(LsofParser::isWithin("/Volumes/Cafe/menu.txt", composed));
    auto files = LsofParser::parse(
        process(7, "x", "501") + file("4", "r", "REG", "", decomposed + "/b") + file("5", "r", "REG", "", composed + "/a"),
        {composed});
    ASSERT_EQ(files.size(), 2u);
    // Sorting compares the composed forms, so "/a" sorts before "/b" even though the "/b" path was
    // given in decomposed form; each path is returned with the bytes lsof reported.
    EXPECT_EQ(files[0].path, composed + "/a") << "ordered by the composed form; paths kept as reported";
    EXPECT_EQ(files[1].path, decomposed + "/b");
}

// Equality counts as within, a trailing slash on the mount is ignored, a sibling sharing a prefix
// such as "Data 2" is not within, and a parent is never within its child.
TEST(LsofParser, IsWithin) {
    EXPECT_TRUE(LsofParser::isWithin("/Volumes/Data", "/Volumes/Data"));
    EXPECT_TRUE(LsofParser::isWithin("/Volumes/Data/x", "/Volumes/Data/"));
    EXPECT_FALSE(LsofParser::isWithin("/Volumes/Data 2/x", "/Volumes/Data"));
    EXPECT_FALSE(LsofParser::isWithin("/Volumes", "/Volumes/Data"));
}

// The bytes EF BF BD are the UTF-8 replacement character; it must not match the byte 0xFF in
// either direction, so no lossy conversion may feed the comparison.
TEST(LsofParser, IsWithinComparesInvalidBytesOnlyAsBytes) {
    EXPECT_TRUE(LsofParser::isWithin("/media/\xFF/x", "/media/\xFF"));
    EXPECT_FALSE(LsofParser::isWithin("/media/\xFE/x", "/media/\xFF"));
    EXPECT_FALSE(LsofParser::isWithin("/media/\xEF\xBF\xBD/x", "/media/\xFF"))
        << "U+FFFD is not the byte it stands for";
    EXPECT_FALSE(LsofParser::isWithin("/media/\xFF/x", "/media/\xEF\xBF\xBD"));
}

// What lsof on Debian 12 (4.95, C locale) writes for names holding such
// bytes, measured with files held open on a tmpfs.
struct Written {
    const char* what;
    std::string bytes;
    std::string lsof;
};
// As the rows show, bytes from 0x7f up are written as lowercase \xNN, five control characters get
// C escapes (\n, \t, \r, \b, \f), the other control bytes become a caret and a character (0x01 as
// ^A, 0x1b as ^[), a backslash is doubled, and a caret is left alone.
const Written measured[] = {
    {"accent", "Cl\xC3\xA9 USB", "Cl\\xc3\\xa9 USB"},
    {"combining accent", "e\xCC\x81", "e\\xcc\\x81"},
    {"line feed", "nl\nx", "nl\\nx"},
    {"tab", "tab\tx", "tab\\tx"},
    {"carriage return", "cr\rx", "cr\\rx"},
    {"backspace", "bs\bx", "bs\\bx"},
    {"form feed", "ff\fx", "ff\\fx"},
    {"0x01", "c1\x01x", "c1^Ax"},
    {"bell", "bel\ax", "bel^Gx"},
    {"vertical tab", "vt\vx", "vt^Kx"},
    {"escape", "esc\x1bx", "esc^[x"},
    {"0x1c", "fs\x1cx", "fs^\\x"},
    {"0x1d", "gs\x1dx", "gs^]x"},
    {"0x1e", "rs\x1ex", "rs^^x"},
    {"0x1f", "c1f\x1fx", "c1f^_x"},
    {"delete", "del\x7fx", "del\\x7fx"},
    {"0x80", "x\x80y", "x\\x80y"},
    {"0xff", "hi\xFFx", "hi\\xffx"},
    {"backslash", "back\\slash", "back\\\\slash"},
    {"backslash and x41", "a\\x41b", "a\\\\x41b"},
    {"trailing backslash", "tr\\", "tr\\\\"},
    {"caret", "car^", "car^"},
};

TEST(LsofNames, EncodedAsLsofWritesThem) {
    // Encoding must reproduce each measured form exactly, byte for byte.
    for (const auto& w : measured) EXPECT_EQ(LsofParser::encodeName(w.bytes), w.lsof) << w.what;
}

TEST(LsofNames, DecodedToTheirBytes) {
    for (const auto& w : measured) EXPECT_EQ(LsofParser::decodeName(w.lsof), w.bytes) << w.what;
    // Escapes are looked for eight bytes at a time: each one at every place in a word.
    for (const auto& w : measured) {
        // With at = 3 the input is "aaa", then the escaped text, then "zzzzzz"; nine bytes of
        // padding in all move each escape through every start offset of an eight-byte word and one
        // past it.
        for (size_t at = 0; at < 9; ++at) {
            const std::string before(at, 'a'), after(9 - at, 'z');
            EXPECT_EQ(LsofParser::decodeName(before + w.lsof + after), before + w.bytes + after) << w.what << at;
        }
    }
    // Starts at 1 because a name never holds a NUL byte.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == '^') continue;  // the one character lsof leaves ambiguous
        const std::string name = "a" + std::string(1, static_cast<char>(byte)) + "z";
        EXPECT_EQ(LsofParser::decodeName(LsofParser::encodeName(name)), name) << "byte " << byte;
    }
}

TEST(LsofNames, CaretsAndTextThatIsNoEscape) {
    struct Case {
        const char* what;
        std::string lsof;
        std::string bytes;
    };
    const Case cases[] = {
        {"caret and capital: lsof's control character", "lit^Ax", "lit\x01x"},
        {"caret and caret: 0x1e", "^^A", "\x1e" "A"},
        {"caret before a lower-case letter", "2^n", "2^n"},
        {"caret before a digit", "x^2", "x^2"},
        {"caret at the end", "x^", "x^"},
        {"caret and at-sign: a name holds no NUL", "^@x", "^@x"},
        {"caret and backslash at the end: 0x1c", "fs^\\", "fs\x1c"},
        {"caret before an escaped backslash", "^\\\\", "^\\"},
        {"caret, escaped backslash, x41", "^\\\\x41", "^\\x41"},
        {"0x1c and an escaped backslash", "^\\\\\\", "\x1c\\"},
        {"0x1c and a line feed", "^\\\\n", "\x1c\n"},
        {"upper-case hex digits", "Cl\\xC3\\xA9", "Cl\xC3\xA9"},
        {"a byte below 0x7f is never written in hex", "\\x41", "\\x41"},
        {"short hex", "\\x4", "\\x4"},
        {"unknown escape", "\\q", "\\q"},
        {"lone backslash at the end", "x\\", "x\\"},
        {"raw UTF-8 of a UTF-8 locale", "Cl\xC3\xA9", "Cl\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(LsofParser::decodeName(c.lsof), c.bytes) << c.what;
}

// Each name is held open on the volume named in `mounts`; lsof writes the
// name field as given. The path must come back as the file's real bytes.
TEST(LsofParser, EscapedNamesOnOddlyNamedVolumes) {
    struct Case {
        const char* what;
        std::vector<std::string> mounts;
        std::string field;
        std::string path;  // empty: not kept
    };
    // The mount part of a field is matched against the mount's own bytes and kept as those bytes,
    // so a literal ^A in a mount point stays a caret and an A while ^A below it becomes 0x01. With
    // nested mounts the innermost one decides. A field whose decoded path is only a neighbouring
    // folder, such as "éx" beside "é", is dropped.
    const Case cases[] = {
        {"accented mount point", {"/media/u/Cl\xC3\xA9 USB"}, "/media/u/Cl\\xc3\\xa9 USB/Cl\\xc3\\xa9.txt",
         "/media/u/Cl\xC3\xA9 USB/Cl\xC3\xA9.txt"},
        {"line feed in the mount point", {"/media/u/nl\nm"}, "/media/u/nl\\nm/f\\nx", "/media/u/nl\nm/f\nx"},
        {"backslash in the mount point", {"/media/u/a\\x41b"}, "/media/u/a\\\\x41b/a\\\\x41b",
         "/media/u/a\\x41b/a\\x41b"},
        {"invalid byte in the mount point", {"/media/u/hi\xFFm"}, "/media/u/hi\\xffm/f\\xff",
         "/media/u/hi\xFFm/f\xFF"},
        {"literal caret and A in the mount point stay literal", {"/media/u/lit^Am"}, "/media/u/lit^Am/f^Ax",
         "/media/u/lit^Am/f\x01x"},
        {"control character in the mount point", {"/media/u/c\x01m"}, "/media/u/c^Am/x", "/media/u/c\x01m/x"},
        {"caret and backslash in the mount point", {"/media/u/^\\"}, "/media/u/^\\\\/f", "/media/u/^\\/f"},
        {"the innermost of nested volumes names the mount part", {"/media/u/a", "/media/u/a/^A"},
         "/media/u/a/^A/f", "/media/u/a/^A/f"},
        {"the escaped form of another folder is not this volume", {"/media/u/\xC3\xA9"}, "/media/u/\\xc3\\xa9x/f",
         ""},
        {"lsof in a UTF-8 locale writes accents as they are", {"/media/u/Cl\xC3\xA9"}, "/media/u/Cl\xC3\xA9/f\\n",
         "/media/u/Cl\xC3\xA9/f\n"},
        {"an escape is never split at the mount point", {"/media/u/x"}, "/media/u/x\\\\/f", ""},
    };
    for (const auto& c : cases) {
        // Each case is a single file set; an empty expected path means no record may be kept.
        auto files = LsofParser::parse(process(7, "x", "0") + file("3", "r", "REG", "", c.field), c.mounts);
        EXPECT_EQ(files.empty() ? "" : files[0].path, c.path) << c.what;
    }
}

// lsof leaves a caret of a name alone, so `^A` below a mount point is 0x01 or
// a caret and an A. The file system decides when it knows exactly one.
TEST(LsofParser, AmbiguousCaretsAreSettledByTheFileSystem) {
    const std::string mount = "/media/u/lit^A";
    struct Case {
        const char* what;
        std::string field;               // as lsof writes it
        std::set<std::string> existing;  // below the mount point
        std::string path;                // below the mount point
    };
    // When both readings exist, or none does, lsof's reading wins. A combination of readings can
    // be chosen, as with "/\x01^B" from "/^A^B". Five carets are more than the parser tries, so it
    // falls back to lsof's reading even though the literal name exists.
    const Case cases[] = {
        {"nothing exists: lsof's reading", "/f^Ax", {}, "/f\x01x"},
        {"only the control character exists", "/f^Ax", {"/f\x01x"}, "/f\x01x"},
        {"only the caret exists", "/f^Ax", {"/f^Ax"}, "/f^Ax"},
        {"both exist: lsof's reading", "/f^Ax", {"/f^Ax", "/f\x01x"}, "/f\x01x"},
        {"two carets, the second one the name's own", "/^A^B", {"/\x01^B"}, "/\x01^B"},
        {"caret caret A: a caret and 0x01", "/^^A", {"/^\x01"}, "/^\x01"},
        {"caret and an escaped line feed", "/^\\\\n", {"/^\\n"}, "/^\\n"},
        {"no caret: the file system is not asked", "/a\\\\x41b", {"/a\\x41b"}, "/a\\x41b"},
        {"more carets than are worth trying: lsof's reading", "/^A^B^C^D^E", {"/^A^B^C^D^E"},
         "/\x01\x02\x03\x04\x05"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        // Records each path asked about, and answers true only for a path that starts with the
        // mount and whose remainder is listed in existing.
        const LsofParser::PathExists exists = [&](const std::string& path) {
            asked.push_back(path);
            return path.rfind(mount, 0) == 0 && c.existing.count(path.substr(mount.size())) > 0;
        };
        auto files =
            LsofParser::parse(process(7, "x", "0") + file("3", "r", "REG", "", mount + c.field), {mount}, exists);
        ASSERT_EQ(files.size(), 1u) << c.what;
        EXPECT_EQ(files[0].path, mount + c.path) << c.what;
        // Without a caret there is nothing to settle, so the callback must not be called even
        // once.
        if (c.field.find('^') == std::string::npos) {
            EXPECT_TRUE(asked.empty()) << c.what;
        }
    }
}

// Folders whose names differ only in normalisation, or in invalid bytes,
// are different folders: the bytes decide first.
TEST(LsofParser, PathsMatchAsBytesBeforeComposedForm) {
    const std::string nfc = "/media/u/\xC3\xA9";  // é
    const std::string nfd = "/media/u/e\xCC\x81";  // e + combining acute
    // ệ three ways: composed, canonical order (dot below first), and the marks the other way round.
    const std::string composed = "/media/u/\xE1\xBB\x87", ordered = "/media/u/e\xCC\xA3\xCC\x82",
                      reordered = "/media/u/e\xCC\x82\xCC\xA3";
    struct Case {
        const char* what;
        std::vector<std::string> mounts;
        std::string name;
        std::string path;  // empty: not kept
    };
    // An exact byte match is tried first, so two composed-equivalent volumes can both be told
    // apart. Only when no volume matches exactly is the composed form compared, and then only a
    // single equivalent volume counts; two leave no choice and drop the file. A path holding an
    // invalid byte is compared by bytes alone, so nfd plus 0xFF never matches the nfc volume.
    const Case cases[] = {
        {"exact, among two equivalent volumes (NFD)", {nfc, nfd}, nfd + "/f", nfd + "/f"},
        {"exact, among two equivalent volumes (NFC)", {nfc, nfd}, nfc + "/f", nfc + "/f"},
        {"composed form when only one volume is equivalent", {nfc}, nfd + "/f", nfd + "/f"},
        {"composed form: two equivalent volumes, no choice", {composed, ordered}, reordered + "/f", ""},
        {"composed form: one equivalent volume", {composed}, reordered + "/f", reordered + "/f"},
        {"an invalid byte matches only itself", {"/media/u/\xFF"}, "/media/u/\xFE/f", ""},
        {"U+FFFD does not stand for an invalid byte", {"/media/u/\xFF"}, "/media/u/\xEF\xBF\xBD/f", ""},
        {"invalid bytes below the mount point: exact", {nfd}, nfd + "/\xFF", nfd + "/\xFF"},
        {"invalid bytes are never compared in composed form", {nfc}, nfd + "/\xFF", ""},
    };
    for (const auto& c : cases) {
        auto files = LsofParser::parse(
            process(7, "x", "0") + file("3", "r", "REG", "", LsofParser::encodeName(c.name)), c.mounts);
        EXPECT_EQ(files.empty() ? "" : files[0].path, c.path) << c.what;
        // The count check makes sure a matched case yields one record and a dropped one yields
        // none.
        EXPECT_EQ(files.size(), c.path.empty() ? 0u : 1u) << c.what;
    }
}

}  // namespace
}  // namespace vantrel
