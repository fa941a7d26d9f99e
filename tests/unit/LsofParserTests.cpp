#include "service/LsofParser.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Builds lsof's field stream: each field ends in NUL, each set in a line feed.
std::string process(int pid, const std::string& command, const std::string& uid) {
    return "p" + std::to_string(pid) + std::string(1, '\0') + "c" + command + std::string(1, '\0') + "u" + uid +
           std::string(1, '\0') + "\n";
}
std::string file(const std::string& fd, const std::string& access, const std::string& type, const std::string& size,
                 const std::string& name) {
    std::string out = "f" + fd + std::string(1, '\0');
    if (!access.empty()) out += "a" + access + std::string(1, '\0');
    out += "t" + type + std::string(1, '\0');
    if (!size.empty()) out += "s" + size + std::string(1, '\0');
    if (!name.empty()) out += "n" + name + std::string(1, '\0');
    return out + "\n";
}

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
    const std::string one = process(12, "Preview", "501") + file("4", "r", "REG", "100", "/Volumes/Data/a.pdf") +
                            file("5", "r", "REG", "7", "/Users/me/elsewhere");
    std::string noFinalLineFeed = one;
    noFinalLineFeed.pop_back();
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
        {"invalid UTF-8 in names is replaced",
         process(12, "c\xFF", "501") + file("4", "r", "REG", "", "/Volumes/Data/\xFE.txt"), mounts,
         "12/c\xEF\xBF\xBD/501/4/r/REG/-//Volumes/Data/\xEF\xBF\xBD.txt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(LsofParser::parse(c.data, c.mounts)), c.expected) << c.name;
}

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
    EXPECT_EQ(files[0].path, composed + "/a") << "ordered by the composed form; paths kept as reported";
    EXPECT_EQ(files[1].path, decomposed + "/b");
}

TEST(LsofParser, IsWithin) {
    EXPECT_TRUE(LsofParser::isWithin("/Volumes/Data", "/Volumes/Data"));
    EXPECT_TRUE(LsofParser::isWithin("/Volumes/Data/x", "/Volumes/Data/"));
    EXPECT_FALSE(LsofParser::isWithin("/Volumes/Data 2/x", "/Volumes/Data"));
    EXPECT_FALSE(LsofParser::isWithin("/Volumes", "/Volumes/Data"));
}

}  // namespace
}  // namespace vantrel
