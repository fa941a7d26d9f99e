// The UI-check report: what it says of the drives and the panel, and that a
// drive name that is not UTF-8 leaves it unwritten instead of ending the
// application.
#include "ModelFixture.h"
#include "shell/UiCheckReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantrel::testing {
namespace {

using shell::ApplicationFacts;
using shell::uiCheckReport;

class UiCheck : public ModelFixture {
protected:
    ApplicationFacts facts{"local.vantrel.utility", "Vantrel", "1.0", true, false};
};

TEST_F(UiCheck, DrivesInOrderWithTheirCountsOrMinusOneWhenNeverScanned) {
    // Markup, an entity, a newline and quotes must come back verbatim from the JSON, and the
    // newline must be escaped because the report is a single line.
    const Drive scanned = makeDrive("disk6", {"<b>x</b> &amp;\n\"q\""});
    const Drive unscanned = makeDrive("disk7", {"\xC3\xA9t\xC3\xA9"});
    listed({scanned, unscanned});
    model->accessSummaries.update([&](auto& map) { map[scanned.id()] = AccessSummary{3, 1, false}; });

    const auto text = uiCheckReport(*model, facts);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find('\n'), std::string::npos) << "compact";
    const auto report = nlohmann::json::parse(*text);
    std::vector<std::string> names;
    // The expected order is the model's, not the order the drives were listed in, so the counts
    // are matched by id.
    for (const Drive& drive : model->drives()) names.push_back(drive.name);
    EXPECT_EQ(report["drives"], names);
    ASSERT_EQ(report["accessCounts"].size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const bool isScanned = model->drives()[i].id() == scanned.id();
        EXPECT_EQ(report["accessCounts"][i]["name"], names[i]);
        // A drive with no access summary reports −1 for both counts; the scanned one reports its
        // summary's 3 files and 1 writing.
        EXPECT_EQ(report["accessCounts"][i]["files"], isScanned ? 3 : -1);
        EXPECT_EQ(report["accessCounts"][i]["writing"], isScanned ? 1 : -1);
    }
    EXPECT_EQ(report["popoverShown"], true);
    EXPECT_EQ(report["statusItemPresent"], false);
    EXPECT_EQ(report["successBannerVisible"], false);
}

TEST_F(UiCheck, ANameThatIsNotUtf8LeavesNoReport) {
    // An invalid byte, a multi-byte sequence cut short and an encoded surrogate each make the call
    // return no report at all.
    for (const std::string name : {"bad\xFF", "cut \xC3", "surrogate \xED\xA0\x80"}) {
        listed({makeDrive("disk6", {name})});
        EXPECT_EQ(uiCheckReport(*model, facts), std::nullopt) << name;
    }
    ApplicationFacts odd = facts;
    // An application name that is not UTF-8 does the same, even with no drives listed.
    odd.localizedName = "Vantrel\xFF";
    listed({});
    EXPECT_EQ(uiCheckReport(*model, odd), std::nullopt);
}

}  // namespace
}  // namespace vantrel::testing
