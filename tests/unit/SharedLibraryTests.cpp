// Libraries opened at run time: a misspelt symbol would quietly switch a
// feature off, so every table must resolve here, where the libraries are.
#include "platform/linux/SdBusLibrary.h"
#include "platform/linux/SharedLibrary.h"
#include "platform/linux/UdevLibrary.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vantrel {
namespace {

TEST(SharedLibraries, SymbolsAreFoundOrNamedAsMissing) {
    SharedLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.loaded()) << libc.problem();
    pid_t (*pidOf)() = nullptr;
    ASSERT_TRUE(libc.find(pidOf, "getpid"));
    EXPECT_EQ(pidOf(), ::getpid());
    EXPECT_EQ(libc.problem(), "");

    int (*missing)() = nullptr;
    EXPECT_FALSE(libc.find(missing, "vantrel_no_such_function"));
    EXPECT_EQ(missing, nullptr);
    EXPECT_NE(libc.problem().find("vantrel_no_such_function"), std::string::npos) << libc.problem();

    SharedLibrary absent("libvantrel-absent.so.9");
    EXPECT_FALSE(absent.loaded());
    EXPECT_NE(absent.problem(), "");
    EXPECT_FALSE(absent.find(missing, "getpid"));
}

TEST(SharedLibraries, TheBusAndUdevTablesResolveCompletely) {
    const SdBusLibrary* bus = SdBusLibrary::get();
    ASSERT_NE(bus, nullptr) << "libsystemd.so.0 or one of its sd-bus functions is missing";
    EXPECT_EQ(SdBusLibrary::get(), bus) << "loaded once";
    const UdevLibrary* udev = UdevLibrary::get();
    ASSERT_NE(udev, nullptr) << "libudev.so.1 or one of its functions is missing";
    EXPECT_EQ(UdevLibrary::get(), udev);
}

}  // namespace
}  // namespace vantrel
