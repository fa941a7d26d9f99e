/*
 * Checks that ScriptQuoting's shell and AppleScript quoting round-trip. Texts built from
 * characters hostile to quoting are quoted, then read back through /bin/sh printf or an
 * AppleScript string reader, and must come back equal. A few exact quoted forms are pinned as
 * well.
 */
#include "AppleScriptReader.h"
#include "commands/CommandRunner.h"
#include "commands/ScriptQuoting.h"

#include <gtest/gtest.h>

#include <random>

namespace vantrel {
namespace {

// Texts built from the characters that break naive quoting.
std::vector<std::string> awkwardTexts(size_t count) {
    static const std::vector<std::string> pieces = {
        "'", "\"", "\\", "$", "`", "\n", "\r", "\t", " ", "$(id)", "${HOME}", "*", "?", "~", "!", "#", ";", "|",
        "&", "(", ")", "<", ">", "é", "e\xCC\x81", "日本", "\xFF", "\xC3", "-n", "--", "%s", "\\'", "'\\''", "a"};
    // A fixed seed gives the same texts on every run, so a failure can be reproduced.
    std::mt19937 random(20261216);
    // Fixed first texts, including the empty one.
    std::vector<std::string> texts = {"", "'", "\\\"", "plain"};
    while (texts.size() < count) {
        std::string t;
        // Zero to eleven pieces per text.
        size_t length = random() % 12;
        for (size_t i = 0; i < length; ++i) t += pieces[random() % pieces.size()];
        texts.push_back(t);
    }
    return texts;
}

TEST(ScriptQuoting, ShellWordsComeBackUnchangedThroughSh) {
    for (const auto& text : awkwardTexts(150)) {
        // printf '%s' prints its argument with no added newline, so the output must equal the text
        // byte for byte.
        CommandResult r = CommandRunner::run("/bin/sh", {"-c", "printf '%s' " + ScriptQuoting::shell(text)}, 5);
        EXPECT_EQ(r.output, text) << "quoted as " << ScriptQuoting::shell(text);
    }
}

TEST(ScriptQuoting, ShellWordIsOneArgument) {
    // `set --` with two quoted words makes $# print 2, showing that "a b" stays one word and the
    // empty quote still counts as an argument.
    std::string line = "set -- " + ScriptQuoting::shell("a b") + " " + ScriptQuoting::shell("") + "; echo $#";
    EXPECT_EQ(CommandRunner::run("/bin/sh", {"-c", line}, 5).output, "2\n");
    EXPECT_EQ(ScriptQuoting::shell(""), "''");
    EXPECT_EQ(ScriptQuoting::shell("it's"), "'it'\\''s'");
}

TEST(ScriptQuoting, AppleScriptLiteralsReadBackUnchanged) {
    for (const auto& text : awkwardTexts(300)) {
        std::string literal = ScriptQuoting::appleScript(text);
        size_t consumed = 0;
        EXPECT_EQ(testing::readAppleScriptString(literal, &consumed), text) << literal;
        // `consumed` must reach the end of the literal, so the reader accepts the whole literal
        // and nothing less.
        EXPECT_EQ(consumed, literal.size()) << literal;
    }
    // Backslash then quote: each escaped on its own, four characters inside.
    EXPECT_EQ(ScriptQuoting::appleScript("\\\""), "\"\\\\\\\"\"");
    EXPECT_EQ(ScriptQuoting::appleScript("a\tb\r\n"), "\"a\tb\\r\\n\"");
}

}  // namespace
}  // namespace vantrel
