/*
 * Tests the text layer: byte counts formatted for each locale, localized lookup with placeholder
 * filling, parsing of the strings-table format, name comparison, Unicode composition, UTF-8
 * validation, and the isolating of direction controls in shown names. Locale tests set environment
 * variables through the Locale guard, so each case reads the locale that the guard has just set.
 * Two helpers, placedAnywhere and onlyClosedIsolates, build the inputs and check the outputs for
 * several tests. The last tests tie the English and French tables to keyManifest: every key must
 * be present with the placeholder kinds that signature reads, no table may hold extra keys, and
 * every key quoted in an L10n::text or VantrelError::key call in the sources must be listed.
 */
#include "commands/CommandRunner.h"
#include "text/ByteText.h"
#include "text/IcuText.h"
#include "text/L10n.h"
#include "text/ShownName.h"
#include "text/StringsTable.h"
#include "text/TextCompare.h"
#include "text/Utf8.h"
#include "text/VantrelError.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace vantrel {
namespace {

// Sets the locale variables for one test and restores a clean slate after.
class Locale {
public:
    // Every variable that can choose a language, collation or number format is cleared before
    // LC_ALL is set, so nothing left in the test's environment can decide the outcome. A null
    // value leaves all of them unset, so the test can set one itself.
    explicit Locale(const char* value) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_COLLATE", "LANG"})
            unsetenv(name);
        if (value) setenv("LC_ALL", value, 1);
    }
    // Only LC_ALL is removed on exit; the other variables cleared in the constructor are not put
    // back.
    ~Locale() { unsetenv("LC_ALL"); }
};

TEST(ByteText, UnitsAndRoundingInEnglishAndFrench) {
    struct Case {
        std::int64_t bytes;
        const char* english;
        const char* french;
    };
    // -5 shows as 0 bytes, so negative counts are clamped to zero. 1250 gives 1.2 because a half
    // rounds to the even digit. 999999 stays in kB as 1,000 and does not become 1 MB, because the
    // unit is picked from the unrounded value. French uses a decimal comma and U+202F as its
    // grouping mark.
    const Case cases[] = {
        {-5, "0 bytes", "0 octets"},
        {0, "0 bytes", "0 octets"},
        {999, "999 bytes", "999 octets"},
        {1000, "1 kB", "1 ko"},
        {1250, "1.2 kB", "1,2 ko"},  // half to even
        {1500, "1.5 kB", "1,5 ko"},
        {999999, "1,000 kB", "1\u202F000 ko"},  // unit chosen before rounding
        {1234567890, "1.2 GB", "1,2 Go"},
        {5000000000000000, "5,000 TB", "5\u202F000 To"},
    };
    // Each format call runs in its own Locale scope, so the English guard has ended before the
    // French one is set.
    for (const auto& c : cases) {
        {
            Locale english("en_US.UTF-8");
            EXPECT_EQ(ByteText::format(c.bytes), c.english) << c.bytes;
        }
        {
            Locale french("fr_FR.UTF-8");
            EXPECT_EQ(ByteText::format(c.bytes), c.french) << c.bytes;
        }
    }
}

TEST(L10n, LooksUpByPreferredLanguage) {
    struct Case {
        const char* variable;
        const char* value;
        const char* expected;
    };
    // "de:fr" in LANGUAGE gives French, while de_DE alone gives English. So a language without a
    // text is passed over for the next language listed, and English is the last resort; C also
    // gives English.
    const Case cases[] = {
        {"LANG", "fr_FR.UTF-8", "Éjecter"},  {"LC_ALL", "fr_CA", "Éjecter"},
        {"LANGUAGE", "de:fr", "Éjecter"},    {"LANG", "C", "Eject"},
        {"LANG", "de_DE.UTF-8", "Eject"},    {"LC_MESSAGES", "en_GB.UTF-8", "Eject"},
    };
    for (const auto& c : cases) {
        // A fresh guard for each case clears every variable, so only that case's variable is set
        // during the lookup; it is unset again before the guard ends.
        Locale clean(nullptr);
        setenv(c.variable, c.value, 1);
        EXPECT_EQ(L10n::text("ejection.eject"), c.expected) << c.variable << "=" << c.value;
        unsetenv(c.variable);
    }
}

TEST(L10n, FillsPlaceholdersAndNeverFails) {
    Locale english("en_US.UTF-8");
    // %@ takes a text and %lld a number. A key looked up without arguments keeps its placeholders.
    // A missing key returns the key itself, even when arguments are given. A text that is not a
    // key is used as its own format.
    EXPECT_EQ(L10n::text("drive.kindWithVolumeCount", {std::string("SD card"), std::int64_t{2}}), "SD card, 2 volumes");
    EXPECT_EQ(L10n::text("storage.bytes"), "%@ bytes") << "without arguments the text is left as it is";
    EXPECT_EQ(L10n::text("no.such.key"), "no.such.key");
    EXPECT_EQ(L10n::text("no.such.key", {std::string("x")}), "no.such.key");
    EXPECT_EQ(L10n::text("%@ and %lld", {std::string("x"), std::int64_t{-3}}), "x and -3");
    // %2$@ picks its argument by position, and %% becomes a single percent sign. Placeholders
    // beyond the given arguments become empty, while an unsupported %f is kept exactly as written.
    EXPECT_EQ(L10n::fill("%2$@ before %1$@, 100%%", {std::string("a"), std::string("b")}), "b before a, 100%");
    EXPECT_EQ(L10n::fill("%@ %@ %f", {std::string("one")}), "one  %f") << "missing arguments are empty";
    EXPECT_EQ(L10n::appName(), "Vantrel");
    EXPECT_EQ(std::string(VantrelError::key("drive.notMounted").what()), L10n::text("drive.notMounted"));
}

TEST(StringsTable, ParsesTheTableFormat) {
    auto table = StringsTable::parse(
        "\xEF\xBB\xBF/* comment */\n// line comment\n\"a\" = \"x \\\"y\\\" \\\\ \\n\";\n\"b\"=\"\\U00e9\";\n"
        "\"d\" = \"\\UD83D\\uDE00 \\u20AC\";");
    ASSERT_TRUE(table);
    EXPECT_EQ(*table->find("a"), "x \"y\" \\ \n");
    EXPECT_EQ(*table->find("b"), "é");
    EXPECT_EQ(table->find("c"), nullptr);
    EXPECT_EQ(*table->find("d"), "\xF0\x9F\x98\x80 \xE2\x82\xAC") << "a pair of surrogates is one character";
    // Each broken input lacks a semicolon, an equals sign, a closing quote or the quotes around
    // its key, or has a \U escape that is short, not exactly four hex digits, or an unpaired
    // surrogate half. parse must return empty for every one of them, never a partial table.
    for (const char* broken : {"\"a\" = \"x\"", "\"a\" \"x\";", "\"a\" = \"x;", "a = b;", "\"a\"=\"\\U12\";",
                               // Four hexadecimal digits exactly, never the start of the next character.
                               "\"a\"=\"\\U00e\xC3\xA9\";", "\"a\"=\"\\U-001\";", "\"a\"=\"\\U 12a\";", "\"a\"=\"\\U0x1f\";",
                               // Half of a pair of surrogates alone.
                               "\"a\"=\"\\UD83D\";", "\"a\"=\"\\UD83Dx\";", "\"a\"=\"\\UDE00\";", "\"a\"=\"\\UD83D\\U0041\";"})
        EXPECT_FALSE(StringsTable::parse(broken)) << broken;
}

TEST(TextCompare, FinderOrderAndEquivalence) {
    Locale english("en_US.UTF-8");
    // finderCompare orders digit runs by value, so 9 comes before 10. It ignores case and treats
    // composed and decomposed accents as equal, yet an accented letter still sorts after the plain
    // one.
    EXPECT_LT(TextCompare::finderCompare("Photos 9", "Photos 10"), 0);
    EXPECT_EQ(TextCompare::finderCompare("photos", "PHOTOS"), 0);
    EXPECT_EQ(TextCompare::finderCompare("Caf\xC3\xA9", "Cafe\xCC\x81"), 0);
    EXPECT_LT(TextCompare::finderCompare("Cafe", "Caf\xC3\xA9"), 0) << "accents still count";
    EXPECT_EQ(TextCompare::canonical("Cafe\xCC\x81"), "Caf\xC3\xA9");
    EXPECT_EQ(TextCompare::canonical("Caf\xC3\xA9"), "Caf\xC3\xA9");
    EXPECT_EQ(TextCompare::canonical("Cafe\xCC\x81\xFF"), std::nullopt) << "invalid UTF-8 is never repaired";
    // Containment ignores case, and an empty needle is never contained, so an empty search matches
    // nothing.
    EXPECT_TRUE(TextCompare::caseInsensitiveContains("Generic SD CARD Reader", "SD Card"));
    EXPECT_FALSE(TextCompare::caseInsensitiveContains("USB", ""));
    // Plain ASCII and the rest answer alike.
    const std::tuple<const char*, const char*, bool> equal[] = {
        {"Secure Digital", "SECURE DIGITAL", true},   {"Secure Digital", "Secure Digita", false},
        {"stra\xC3\x9F" "e", "STRASSE", true},           {"\xE2\x84\xAA", "k", true},  // the Kelvin sign
        {"Cafe\xCC\x81", "CAF\xC3\x89", true},           {"", "", true}};
    // The cases include one character that must match two letters, and a sign that folds to k, so
    // equality needs full case folding rather than a byte-by-byte ASCII comparison.
    for (const auto& [a, b, same] : equal) EXPECT_EQ(TextCompare::caseInsensitiveEquals(a, b), same) << a << " " << b;
    EXPECT_TRUE(TextCompare::caseInsensitiveContains("Kingston DataTraveler SD card", "sd CARD"));
    EXPECT_FALSE(TextCompare::caseInsensitiveContains("SD", "SD Card"));
    std::vector<std::string> names = {"Disk 002", "b", "Disk 2", "a"};
    // The key function returns each element itself. "Disk 002" and "Disk 2" compare as equal
    // numbers, so the stable sort must keep them in the order they came in.
    TextCompare::stableSortByName(names, [](const std::string& s) -> const std::string& { return s; });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "Disk 002", "Disk 2"})) << "equal names keep their order";
}

// Printable ASCII is ordered without ICU exactly as ICU orders it, in the
// root collation and every language said to keep it: each character against
// each, and random names made of digit runs, letters of either case,
// punctuation and the pairs other languages join ("aa", "ch", "ll"...).
// Other bytes, and languages that move or join ASCII letters, go to ICU.
TEST(TextCompare, PlainNamesInICUsOrderWithoutICU) {
    // ICU's collate may return any negative or positive value, so it is reduced to -1, 0 or 1
    // before being compared with plainOrder's answer.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    std::vector<std::string> singles;
    // Every printable ASCII character from space to tilde, each to be compared with every other.
    for (char c = 0x20; c < 0x7f; ++c) singles.emplace_back(1, c);
    const std::vector<std::string> pieces = {"0", "00", "007", "1", "9", "10", "99", "100", "12345678901234567890",
                                             " ", "a", "A", "aa", "ch", "CH", "ll", "cs", "y", "i", "I", "z", "Z",
                                             "-", "_", ".", ",", "'", "(", "~", "$", "#", "photos ", "Disk"};
    // A fixed seed keeps the 1500 random names the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(20261217);
    std::vector<std::string> names;
    for (int n = 0; n < 1500; ++n) {
        std::string name;
        // Each name joins zero to five pieces, so empty names, long digit runs and names with
        // leading zeros all appear.
        for (int k = std::uniform_int_distribution<int>(0, 5)(random); k > 0; --k)
            name += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(random)];
        names.push_back(name);
    }
    // In each of these locales plainOrder must answer for every pair and give the same sign as
    // ICU.
    for (const char* locale : {"", "en_US", "fr_FR", "de_DE", "es_ES", "it_IT", "pt_BR", "nl_NL"}) {
        for (const auto& a : singles)
            for (const auto& b : singles) {
                const std::optional<int> plain = TextCompare::plainOrder(a, b, locale);
                ASSERT_TRUE(plain) << locale << ": " << a << " " << b;
                ASSERT_EQ(*plain, sign(IcuText::collate(a, b, locale))) << locale << ": '" << a << "' '" << b << "'";
            }
        // Only neighbouring names are compared, which gives 1499 pairs for each locale.
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            const std::string &a = names[i], &b = names[i + 1];
            const std::optional<int> plain = TextCompare::plainOrder(a, b, locale);
            ASSERT_TRUE(plain) << locale << ": " << a << " " << b;
            ASSERT_EQ(*plain, sign(IcuText::collate(a, b, locale))) << locale << ": '" << a << "' '" << b << "'";
        }
    }
    // For these locales plainOrder returns empty and leaves the comparison to ICU.
    for (const char* locale : {"da_DK", "cs_CZ", "lt_LT", "et_EE", "tr_TR", "hu_HU"})
        EXPECT_FALSE(TextCompare::plainOrder("aa", "ch", locale)) << locale << " moves or joins ASCII letters";
    // A non-ASCII byte, a tab and a run of 201 digits also return empty, so each of these cases
    // falls back to ICU.
    EXPECT_FALSE(TextCompare::plainOrder("Caf\xC3\xA9", "Cafe", ""));
    EXPECT_FALSE(TextCompare::plainOrder("tab\there", "tab here", ""));
    EXPECT_FALSE(TextCompare::plainOrder(std::string(201, '1'), "1", ""));
}

// The program loads ICU (its module, and ICU with it) only for a text that
// needs it: not for its help, and for an invalid byte in an unknown option,
// which it shows as U+FFFD.
TEST(TextCompare, TheProgramLoadsICUOnlyForATextThatNeedsIt) {
    // The program is looked for beside the test binary, which is found through /proc/self/exe.
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vantrel").string();
    // If the ICU module file is not beside the program, the test is skipped, because then nothing
    // can show whether ICU was loaded.
    if (!std::filesystem::exists(std::filesystem::path(program).parent_path() / IcuText::moduleName))
        VANTREL_SKIP() << "this build links ICU into the program (VANTREL_STATIC_ICU)";
    // LD_DEBUG=files makes the dynamic loader report each library it opens on standard error,
    // which the checks search. --help must succeed without opening libicuuc or the module.
    const CommandResult help = CommandRunner::run("/usr/bin/env", {"LD_DEBUG=files", program, "--help"}, 30);
    EXPECT_EQ(help.status, 0) << help.error;
    EXPECT_EQ(help.error.find("libicuuc"), std::string::npos) << help.error;
    EXPECT_EQ(help.error.find(IcuText::moduleName), std::string::npos) << help.error;

    // An unknown option containing an invalid byte must exit with status 64. Both libraries must
    // appear in the loader output, and the option must be echoed with its bad byte replaced.
    const CommandResult invalid = CommandRunner::run("/usr/bin/env", {"LD_DEBUG=files", program, "--bog\xFFus"}, 30);
    EXPECT_EQ(invalid.status, 64) << invalid.error;
    EXPECT_NE(invalid.error.find(IcuText::moduleName), std::string::npos) << invalid.error;
    EXPECT_NE(invalid.error.find("libicuuc"), std::string::npos) << invalid.error;
    EXPECT_NE(invalid.error.find("--bog\xEF\xBF\xBDus"), std::string::npos) << invalid.error;
}

// The checks go eight bytes at a time: each sequence is tried at every place
// in and across those words.
std::vector<std::string> placedAnywhere(const std::string& sequence) {
    // For at from 0 to 17, the sequence follows at bytes of 'a' and precedes 17 - at bytes of 'z'.
    // Every text is therefore 17 bytes plus the sequence, and the sequence starts in the first,
    // second or third eight-byte word: 18 texts in all.
    std::vector<std::string> texts;
    for (size_t at = 0; at <= 17; ++at) texts.push_back(std::string(at, 'a') + sequence + std::string(17 - at, 'z'));
    return texts;
}

TEST(Utf8, ValidityWhereverTheSequenceStands) {
    const struct {
        const char* what;
        std::string sequence;
        bool valid;
    } cases[] = {
        {"two-byte character", "\xC3\xA9", true},
        {"four-byte character", "\xF0\x9F\x98\x80", true},
        {"lone continuation byte", "\x80", false},
        {"0xff", "\xFF", false},
        {"cut-off character", "\xC3", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
    };
    // Each case is checked at all 18 places, so a sequence split across two words must be judged
    // the same as one lying inside a single word.
    for (const auto& c : cases)
        for (const auto& text : placedAnywhere(c.sequence))
            EXPECT_EQ(Utf8::isValid(text), c.valid) << c.what << ": " << text;
}

// The direction controls but the first-strong isolates that come in closed
// pairs; true when none is left and every isolate closes in order.
bool onlyClosedIsolates(const std::string& text) {
    int depth = 0;
    // Each byte is looked at together with the next two. Near the end a missing third byte reads
    // as 0, which matches none of the values checked.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
        const auto c = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        // Finding any control that must have been written out returns false at once.
        if (a == 0xD8 && b == 0x9C) return false;                                   // U+061C
        // Every other control checked here starts with 0xE2, so all other lead bytes are skipped.
        if (a != 0xE2) continue;
        if (b == 0x80 && (c == 0x8E || c == 0x8F || (c >= 0xAA && c <= 0xAE))) return false;
        if (b == 0x81 && (c == 0xA6 || c == 0xA7)) return false;
        // depth counts the open isolates of the one kind allowed. A closing with none open drives
        // it negative and fails at once; one left open fails through depth == 0 at the end.
        if (b == 0x81 && c == 0xA8) ++depth;
        if (b == 0x81 && c == 0xA9 && --depth < 0) return false;
    }
    return depth == 0;
}

TEST(ShownName, DirectionControlsWrittenOutAndTheNameIsolated) {
    const std::string fsi = "\u2068", pdi = "\u2069";
    // Controls are written out as <U+XXXX> and the name is wrapped in fsi and pdi. Right-to-left
    // letters are wrapped with nothing written out. Plain or invalid text comes back unchanged. A
    // closed first-strong isolate is kept, so a name shown before is not wrapped again.
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } cases[] = {
        {"a plain name", "CAMERA", "CAMERA"},
        {"accents, symbols, CJK", "Cl\u00E9 \u00AB\u6587\u00BB \U0001F600", "Cl\u00E9 \u00AB\u6587\u00BB \U0001F600"},
        {"an override posing as another name", "\u202Elive", fsi + "<U+202E>live" + pdi},
        {"an override hiding an extension", "\u202Egnp.exe\u202C", fsi + "<U+202E>gnp.exe<U+202C>" + pdi},
        {"embeddings", "\u202Aa\u202Bb\u202Dc", fsi + "<U+202A>a<U+202B>b<U+202D>c" + pdi},
        {"marks", "a\u200Eb\u200Fc\u061Cd", fsi + "a<U+200E>b<U+200F>c<U+061C>d" + pdi},
        {"isolates left open", "\u2066a\u2067b", fsi + "<U+2066>a<U+2067>b" + pdi},
        {"directional isolates closed", "\u2067ab cd\u2069", fsi + "<U+2067>ab cd<U+2069>" + pdi},
        {"a closing with nothing open", "\u2069\u202Ex", fsi + "<U+2069><U+202E>x" + pdi},
        {"a first-strong isolate left open", "\u2068\u2068a\u2069", fsi + "<U+2068>\u2068a\u2069" + pdi},
        {"right-to-left letters", "\u05E9\u05DC\u05D5\u05DD 2", fsi + "\u05E9\u05DC\u05D5\u05DD 2" + pdi},
        {"Arabic presentation forms", "\uFEFB", fsi + "\uFEFB" + pdi},
        {"a right-to-left letter beyond the first plane", "\U0001E900x", fsi + "\U0001E900x" + pdi},
        {"a name shown before", fsi + "<U+202E>live" + pdi, fsi + "<U+202E>live" + pdi},
        {"two shown names in a sentence", "Stop " + fsi + "a" + pdi + " on " + fsi + "b" + pdi + "?",
         fsi + "Stop " + fsi + "a" + pdi + " on " + fsi + "b" + pdi + "?" + pdi},
        {"bytes that are not UTF-8 kept", "bad\xff\xfe \xe2\x80 cut", "bad\xff\xfe \xe2\x80 cut"},
        {"a control in bytes that are not UTF-8", "\xff\u202E\xe2", fsi + "\xff<U+202E>\xe2" + pdi},
        {"an overlong form is no control", "\xe0\x82\xae", "\xe0\x82\xae"},
        {"empty", "", ""},
    };
    // Every case also has to pass onlyClosedIsolates, and showing its result a second time must
    // return it unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = shownName(c.name);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(onlyClosedIsolates(shown));
        EXPECT_EQ(shownName(shown), shown) << "shown again, it changed";
    }
}

TEST(TextCompare, ComposedFormWhereverTheSequenceStands) {
    // An empty composed field means composedIfDifferent must return nullopt. The modifier-letter
    // case tests the lower edge of the combining-mark check, and the dash case a mark with no
    // letter it can combine with.
    const struct {
        const char* what;
        std::string sequence;
        std::string composed;  // empty: already composed
    } cases[] = {
        {"e and combining acute", "e\xCC\x81", "\xC3\xA9"},
        {"precomposed e acute", "\xC3\xA9", ""},
        {"modifier letter circumflex, just below the combining marks", "\xCB\x86", ""},
        {"a combining mark with nothing to compose with", "\xE2\x80\x94\xCC\x81", ""},
    };
    // Otherwise the result must equal the text with the sequence replaced by its composed form, at
    // every place placedAnywhere puts it.
    for (const auto& c : cases) {
        for (const auto& text : placedAnywhere(c.sequence)) {
            const auto composed = TextCompare::composedIfDifferent(text);
            if (c.composed.empty()) {
                EXPECT_EQ(composed, std::nullopt) << c.what << ": " << text;
            } else {
                std::string expected = text;
                expected.replace(expected.find(c.sequence), c.sequence.size(), c.composed);
                EXPECT_EQ(composed, expected) << c.what;
            }
        }
    }
}

// Every key the system uses, with the arguments it is given: T a text, N a number.
const char* const keyManifest[] = {
    "Disque externe:", "Support amovible:", "Carte SD:", "Image disque:",
    "access.checking:", "access.fileList:T", "access.hideDriveFiles:T", "access.hideDriveList:T", "access.showDriveFiles:T", "access.collapsed:", "access.expanded:", "access.fileCount:N", "access.hideFiles:",
    "access.hideList:", "access.noFiles:", "access.openForReading:", "access.openForWriting:", "access.read:",
    "access.readWrite:", "access.showFiles:", "access.summaryHelp:", "access.unspecified:", "access.unverified:",
    "access.write:", "access.writing:N",
    "app.cancel:", "app.dismissMessage:", "app.menuBarHint:T", "app.modeUnavailable:T", "app.privacy:T", "app.quit:",
    "app.settings:", "app.settingsHint:T", "app.displayFailed:T", "app.noDisplay:", "app.unknownArgument:T",
    "app.wrongArgumentCount:T",
    "authorization.cancelled:", "authorization.denied:", "authorization.prompt:", "authorization.required:",
    "desktop.diskService:", "desktop.displayServer:T", "desktop.fileAccess:T", "desktop.files:", "desktop.indexer:T",
    "desktop.preview:T", "diagnosis.beyondReach:", "ejection.failedDrive:TT",
    "spotlight.driveFull:", "spotlight.forYouOnly:", "spotlight.none:", "spotlight.otherMarker:T",
    "spotlight.indexerPlace:", "spotlight.removableDevicesOff:", "spotlight.settingsUnreadable:",
    "diagnosis.authorizationHelp:", "diagnosis.completeDriveList:T", "diagnosis.hideDriveBlocker:T",
    "diagnosis.showDriveBlocker:T", "diagnosis.blockedBy:T", "diagnosis.closeFileHelp:", "diagnosis.completeList:",
    "diagnosis.hideBlocker:", "diagnosis.inProgress:", "diagnosis.inaccessibleFiles:",
    "diagnosis.limitedWithAuthorization:", "diagnosis.noOpenFiles:", "diagnosis.openApp:", "diagnosis.openBlocker:T",
    "diagnosis.otherProcessesUnseen:", "diagnosis.showBlocker:", "diagnosis.timedOut:", "diagnosis.unknownBlocker:",
    "diagnosis.unreadable:", "diagnosis.updated:", "diagnosis.usedBy:T",
    "drive.backToList:", "drive.groupName:TT", "drive.changedDuringEjection:", "drive.connect:", "drive.count:N",
    "drive.identificationUnavailable:", "drive.kindWithVolumeCount:TN", "drive.listUnavailable:", "drive.none:",
    "drive.mountCovered:", "drive.notMounted:", "drive.openInFinder:T", "drive.refresh:", "drive.removedOrChanged:", "drive.settings:T",
    "drive.use.foreignMount:TT", "drive.use.foreignOverlay:TTT", "drive.use.loopDevice:TT",
    "drive.use.mountedLoopDevice:TTT", "drive.use.overlay:TT", "drive.use.swapFile:T",
    "ejection.all:", "ejection.ejectDrive:T", "ejection.retryNamed:T", "ejection.retryFromRefusal:T", "ejection.retryFromFiles:T", "ejection.stopWaitingDrive:T", "ejection.waitAndEjectDrive:T", "ejection.cancelWaiting:", "ejection.checkAccess:", "ejection.completed:", "ejection.eject:",
    "ejection.help:", "ejection.inProgress:", "ejection.macOSChecks:", "ejection.notReleased:T", "ejection.partitionStillMounted:",
    "ejection.retry:", "ejection.retryEjection:", "ejection.safeToRemove:T", "ejection.unconfirmed:",
    "ejection.waitAndEject:", "ejection.waitForConfirmation:", "ejection.waitingHelp:T",
    "login.awaitingApproval:T", "login.changeFailed:", "login.openAtLogin:T", "login.openSettings:",
    "orvane.demoAction:", "orvane.demoTitle:",
    "preview.archive:", "preview.copy:", "preview.demo:", "preview.label:", "preview.ssd:", "preview.unavailable:",
    "process.cannotStop:T", "process.confirmStop:T", "process.fileNoLongerInUse:", "process.forceStop:",
    "process.forceStopping:", "process.identityChanged:", "process.noWindow:", "process.show:TT", "process.stop:",
    "process.stopHint:TT", "process.stopUnavailable:", "process.stopWarning:T", "process.stopping:",
    "process.windowUnavailable:",
    "quickLook.alreadyClosed:", "quickLook.closeAndEjectDrive:T", "quickLook.forceCloseAndEjectDrive:T", "quickLook.closeAndRetry:", "quickLook.closeDenied:", "quickLook.closeHelp:",
    "quickLook.closing:", "quickLook.fileBlockedEjection:", "quickLook.forceCloseAndRetry:",
    "quickLook.normalCloseUnresponsive:", "quickLook.stillInUse:", "quickLook.tryClosingFirst:",
    "quickLook.unresponsive:", "quickLook.videoBlockedEjection:",
    "spotlight.blockerHelp:", "spotlight.cannotChange:", "spotlight.changeUnconfirmed:", "spotlight.changing:",
    "spotlight.checking:", "spotlight.choosePartition:", "spotlight.decidedIndexerOff:", "spotlight.decidedPlace:",
    "spotlight.decidedRemovableIndexed:", "spotlight.decidedRemovableLeftOut:", "spotlight.decidedUnreadable:",
    "spotlight.disable:", "spotlight.disabled:",
    "spotlight.enable:", "spotlight.enabled:", "spotlight.indexingHelp:", "spotlight.settings:",
    "spotlight.showSettings:", "spotlight.unavailable:",
    "storage.almostFull:", "storage.available:T", "storage.bytes:T", "storage.details:TTT", "storage.gigabytes:T",
    "storage.kilobytes:T", "storage.lowSpace:", "storage.megabytes:T", "storage.outOfTotal:T",
    "storage.terabytes:T", "storage.unavailable:", "storage.volumeLabel:T",
    "trash.help:", "trash.onDrive:", "trash.show:", "trash.title:", "trash.unavailable:",
    "app.badWait:T", "ejection.waitingFor:TTTT", "ejection.waitingUnlimited:TTT",
    "writing.atMostToDrive:TT", "writing.doNotUnplug:T", "writing.finishing:T", "writing.hours:T", "writing.minutes:T",
    "writing.rate:T", "writing.seconds:T", "writing.timeLeft:T", "writing.toDrive:TT", "writing.written:T",
};

// The kinds of a text's placeholders in argument order: T for %@, N for integers.
std::string signature(const std::string& text) {
    // Numbered placeholders are held by their number, so they can be appended in argument order
    // after the unnumbered ones.
    std::map<int, char> positional;
    std::string ordered;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        int position = 0;
        // digits marks where a number could begin; if no '$' follows, j goes back there, so the
        // digits count as no position.
        size_t digits = j;
        while (j < text.size() && isdigit(static_cast<unsigned char>(text[j]))) ++j;
        // For "%2$@", position becomes 2 and j moves past the '$'.
        if (j > digits && j < text.size() && text[j] == '$') {
            position = std::stoi(text.substr(digits, j - digits));
            ++j;
        } else {
            j = digits;
        }
        while (j < text.size() && (text[j] == 'l' || text[j] == 'q' || text[j] == 'z' || text[j] == 'h')) ++j;
        // A '%' at the very end of the text stops the scan.
        if (j >= text.size()) break;
        char conversion = text[j];
        i = j;
        // i jumps to the conversion, so its characters are not scanned again, and %% adds no kind.
        if (conversion == '%') continue;
        // Every conversion other than '@' counts as a number.
        char kind = conversion == '@' ? 'T' : 'N';
        if (position > 0)
            positional[position] = kind;
        else
            ordered += kind;
    }
    // std::map iterates in key order, so "%2$@ %1$lld" gives "NT": numbered arguments follow their
    // numbers, not their places in the text.
    for (const auto& [position, kind] : positional) ordered += kind;
    return ordered;
}

std::filesystem::path sourceDir() { return VANTREL_SOURCE_DIR; }

// Loads one language's strings file from the resource bundle in the source tree. It throws if the
// file cannot be read, so a missing table fails the test instead of being compared against
// nothing.
StringsTable table(const char* language) {
    auto path = sourceDir() / "VantrelCore/resources/Vantrel_VantrelCore.bundle" / (std::string(language) + ".lproj") /
                "Vantrel.strings";
    auto t = StringsTable::load(path.string());
    if (!t) throw std::runtime_error("unreadable table " + path.string());
    return *t;
}

TEST(StringTables, EveryKeyInEveryLanguageWithItsArguments) {
    for (const char* language : {"en", "fr"}) {
        StringsTable t = table(language);
        for (const char* entry : keyManifest) {
            std::string s(entry);
            // The entry is split at its last ':': "drive.groupName:TT" gives the key
            // "drive.groupName" and the arguments "TT".
            std::string key = s.substr(0, s.rfind(':'));
            std::string arguments = s.substr(s.rfind(':') + 1);
            const std::string* text = t.find(key);
            ASSERT_NE(text, nullptr) << language << " lacks " << key;
            // The placeholder kinds in each translation must match the manifest, so no translation
            // can drop, add or change the kind of an argument.
            EXPECT_EQ(signature(*text), arguments) << language << " " << key << ": " << *text;
        }
        // Every manifest key was found, so as long as the manifest keys are distinct, an equal
        // count leaves no room for keys outside the manifest.
        EXPECT_EQ(t.entries().size(), std::size(keyManifest)) << language << " has keys nobody uses";
    }
}

TEST(StringTables, EveryKeyTheCodeNamesIsInTheManifest) {
    std::set<std::string> known;
    for (const char* entry : keyManifest) known.insert(std::string(entry).substr(0, std::string(entry).rfind(':')));
    int uses = 0;
    for (const char* folder : {"VantrelCore", "VantrelApp"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceDir() / folder)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string code = buffer.str();
            // The key is read from the opening quote up to the next quote. Keys built at run time
            // or passed in variables are not seen by this scan.
            for (const std::string call : {"L10n::text(\"", "VantrelError::key(\""}) {
                // Searching again from at + 1 finds every occurrence, including several on one
                // line.
                for (size_t at = code.find(call); at != std::string::npos; at = code.find(call, at + 1)) {
                    size_t start = at + call.size();
                    std::string key = code.substr(start, code.find('"', start) - start);
                    ++uses;
                    EXPECT_TRUE(known.count(key)) << entry.path() << " uses " << key;
                }
            }
        }
    }
    // More than five matches show that the scan found source files at all, so a wrong source path
    // cannot pass silently.
    EXPECT_GT(uses, 5);
}

}  // namespace
}  // namespace vantrel
