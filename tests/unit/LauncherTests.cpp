#include "FakePorts.h"
#include "Launcher.h"
#include "text/L10n.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vantrel {
namespace {

using Mode = Launcher::Mode;

TEST(Launcher, DispatchTable) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
    };
    const Case cases[] = {
        {{}, Mode::application},
        {{"--list"}, Mode::list},
        {{"--list", "extra", "words"}, Mode::list},
        {{"--LIST"}, Mode::application},
        {{"-list"}, Mode::application},
        {{"--login-status"}, Mode::login},
        {{"--enable-login", "--list"}, Mode::login},
        {{"--refresh-login", "x", "y"}, Mode::login},
        {{"--diagnose"}, Mode::application},
        {{"--diagnose", "/media/a"}, Mode::diagnose},
        {{"--diagnose", "/media/a", "more"}, Mode::application},
        {{"--eject", "/media/a"}, Mode::eject},
        {{"--eject"}, Mode::application},
        {{"/media/a", "--eject"}, Mode::application},
        {{"--unknown"}, Mode::application},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.arguments) line += a + " ";
        EXPECT_EQ(Launcher::modeFor(c.arguments), c.mode) << line;
    }
}

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome run(const std::vector<std::string>& arguments, const SystemPorts& ports) {
    char *outBuffer = nullptr, *errBuffer = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outBuffer, &outSize);
    std::FILE* err = open_memstream(&errBuffer, &errSize);
    int status = Launcher::run(arguments, ports, out, err);
    std::fclose(out);
    std::fclose(err);
    Outcome r{status, std::string(outBuffer, outSize), std::string(errBuffer, errSize)};
    free(outBuffer);
    free(errBuffer);
    return r;
}

TEST(Launcher, ListPrintsTheDrives) {
    testing::FakeSystem system;
    EXPECT_EQ(run({"--list"}, system.ports).out, "[]\n");
    system.setExternalDisks({"disk4"});
    system.mount("/Volumes/Photos", "disk4s1", "disk4", "Photos", 3);
    Outcome r = run({"--list", "ignored"}, system.ports);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\"path\" : \"\\/Volumes\\/Photos\""), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Launcher, ErrorsGoToStandardErrorWithStatusOne) {
    testing::FakeSystem system;
    system.diskTools.listResult.status = 1;
    Outcome r = run({"--list"}, system.ports);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, L10n::text("drive.listUnavailable") + "\n");
}

TEST(Launcher, ApplicationModeIsNotInThisVersion) {
    testing::FakeSystem system;
    Outcome r = run({}, system.ports);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
}

}  // namespace
}  // namespace vantrel
