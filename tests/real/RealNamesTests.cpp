// Drives mounted at folders with odd names, held by processes with odd
// names: the real program must report the real bytes and act on the right
// drive. Disk images on loop devices under /media, held by hold-probe.
#include "LoopDisk.h"
#include "ProbeHolder.h"
#include "RealSystem.h"
#include "records/EjectionFailure.h"
#include "records/OpenFile.h"
#include "text/Utf8.h"
#include "Skips.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace vantrel {
namespace {

using testing::LoopDisk;
using testing::MountRoot;
using testing::Partition;
using testing::ProbeHolder;

// Copies of hold-probe under other names, removed at the end.
class Programs {
public:
    Programs() : folder_("/tmp/vantrel-names-" + std::to_string(::getpid())) { fs::create_directories(folder_); }
    ~Programs() {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string copyNamed(const std::string& name) const {
        const std::string path = folder_ + "/" + name;
        fs::copy_file(ProbeHolder::probePath(), path, fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

private:
    std::string folder_;
};

// The files `vantrel --diagnose MOUNT` lists; none when it fails.
std::vector<OpenFile> diagnosed(const std::string& mount) {
    CommandResult r = testing::runVantrel({"--diagnose", mount});
    EXPECT_EQ(r.status, 0) << r.error;
    if (r.status != 0) return {};
    return nlohmann::json::parse(r.output).get<std::vector<OpenFile>>();
}

const OpenFile* heldBy(const std::vector<OpenFile>& files, pid_t pid) {
    for (const auto& f : files)
        if (f.pid == pid) return &f;
    return nullptr;
}

class RealNames : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto reason = testing::realDrivesUnavailable()) VANTREL_SKIP_BECAUSE(*reason);
        if (!fs::exists("/usr/bin/lsof")) VANTREL_SKIP() << "lsof is not installed";
        if (!fs::exists(ProbeHolder::probePath())) VANTREL_SKIP() << "hold-probe was not built";
    }
};

// lsof escapes each of these; a command name keeps 15 bytes.
struct OddName {
    const char* what;
    std::string folder;
    std::string file;
    std::string command;
};
const OddName oddNames[] = {
    {"accent", "Cl\xC3\xA9 USB", "Cl\xC3\xA9.txt", "hold-\xC3\xA9"},
    {"line feed", "nl\nm", "a\nb.txt", "hold\nx"},
    {"backslash before x41", "a\\x41b", "a\\x41b.txt", "hold\\x41"},
    {"invalid byte", "hi\xFF", "f\xFF.txt", "hold\xFF"},
    {"caret and A", "lit^A", "f^A.txt", "hold\x01x"},
};

TEST_F(RealNames, OddNamesAreReportedAsTheyAre) {
    Programs programs;
    for (const auto& odd : oddNames) {
        SCOPED_TRACE(odd.what);
        MountRoot root;
        std::unique_ptr<LoopDisk> disk;
        ASSERT_NO_THROW({
            disk = std::make_unique<LoopDisk>(root.path(), std::vector<Partition>{{"ext4", "Odd", odd.folder, 16}},
                                              false);
        });
        const std::string mount = disk->mountPoints()[0];
        ASSERT_EQ(mount, root.path() + "/" + odd.folder);
        const std::string file = mount + "/" + odd.file;
        ProbeHolder holder("write", file, {}, programs.copyNamed(odd.command));
        ASSERT_GT(holder.pid(), 0);

        // JSON carries valid UTF-8 only: an invalid byte arrives as U+FFFD.
        const std::vector<OpenFile> files = diagnosed(mount);
        const OpenFile* held = heldBy(files, holder.pid());
        ASSERT_NE(held, nullptr) << files.size() << " files listed";
        EXPECT_EQ(held->path, Utf8::decodeLossy(file));
        EXPECT_EQ(held->command, Utf8::decodeLossy(odd.command));
        EXPECT_TRUE(held->writable()) << held->access;

        CommandResult refused = testing::runVantrel({"--eject", mount});
        EXPECT_EQ(refused.status, 2) << refused.output << refused.error;
        if (refused.status == 2 && refused.output.rfind("{", 0) == 0) {
            const auto failure = nlohmann::json::parse(refused.output).get<EjectionFailure>();
            if (failure.pid) {
                EXPECT_EQ(*failure.pid, holder.pid()) << failure.rawMessage;
            }
        }
        EXPECT_TRUE(testing::isMounted(mount));
        EXPECT_TRUE(testing::isAttached(disk->name()));
    }
}

// On Linux a precomposed "é" and "e" with a combining accent name two
// different folders: two drives mounted there are two drives.
class TwoDrivesOneNameTwoNormalisations : public RealNames {
protected:
    void SetUp() override {
        RealNames::SetUp();
        if (IsSkipped()) return;
        root = std::make_unique<MountRoot>();
        ASSERT_NO_THROW({
            composed = std::make_unique<LoopDisk>(root->path(),
                                                  std::vector<Partition>{{"ext4", "NFC", "\xC3\xA9", 16}}, false);
            decomposed = std::make_unique<LoopDisk>(root->path(),
                                                    std::vector<Partition>{{"ext4", "NFD", "e\xCC\x81", 16}}, false);
        });
    }

    std::unique_ptr<MountRoot> root;  // made once the test can run; outlives the disks
    std::unique_ptr<LoopDisk> composed, decomposed;
};

TEST_F(TwoDrivesOneNameTwoNormalisations, EachFolderFindsItsOwnFiles) {
    const std::string nfc = composed->mountPoints()[0], nfd = decomposed->mountPoints()[0];
    ProbeHolder onComposed("write", nfc + "/composed.txt");
    ProbeHolder onDecomposed("write", nfd + "/decomposed.txt");
    ASSERT_GT(onComposed.pid(), 0);
    ASSERT_GT(onDecomposed.pid(), 0);

    const std::vector<OpenFile> fromComposed = diagnosed(nfc);
    ASSERT_NE(heldBy(fromComposed, onComposed.pid()), nullptr);
    EXPECT_EQ(heldBy(fromComposed, onComposed.pid())->path, nfc + "/composed.txt");
    EXPECT_EQ(heldBy(fromComposed, onDecomposed.pid()), nullptr);

    const std::vector<OpenFile> fromDecomposed = diagnosed(nfd);
    ASSERT_NE(heldBy(fromDecomposed, onDecomposed.pid()), nullptr);
    EXPECT_EQ(heldBy(fromDecomposed, onDecomposed.pid())->path, nfd + "/decomposed.txt");
    EXPECT_EQ(heldBy(fromDecomposed, onComposed.pid()), nullptr);
}

TEST_F(TwoDrivesOneNameTwoNormalisations, EjectingOneLeavesTheOther) {
    const std::string nfc = composed->mountPoints()[0], nfd = decomposed->mountPoints()[0];
    // The other drive is held: ejecting it by mistake would be refused.
    ProbeHolder onComposed("write", nfc + "/composed.txt");
    ASSERT_GT(onComposed.pid(), 0);

    const std::string decomposedName = decomposed->name();
    CommandResult ejected = testing::runVantrel({"--eject", nfd});
    EXPECT_EQ(ejected.status, 0) << ejected.output << ejected.error;
    EXPECT_EQ(ejected.output, "EJECTED\n");
    EXPECT_FALSE(testing::isMounted(nfd));
    EXPECT_FALSE(testing::isAttached(decomposedName));
    EXPECT_TRUE(testing::isMounted(nfc));
    EXPECT_TRUE(testing::isAttached(composed->name()));
}

}  // namespace
}  // namespace vantrel
