// `cmake --install` into a temporary prefix: the layout, and the installed
// program finding its string tables and its application module there.
#include "Launcher.h"
#include "commands/CommandRunner.h"
#include "platform/linux/InstallPaths.h"
#include "platform/linux/ScanHelper.h"
#include "Skips.h"

#include <QSvgRenderer>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<fs::path> onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The value of `key` in a string table.
std::string tableEntry(const fs::path& table, const std::string& key) {
    const std::string text = readFile(table);
    const std::string marker = "\"" + key + "\" = \"";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t start = at + marker.size();
    return text.substr(start, text.find("\";", start) - start);
}

TEST(Install, LayoutAndInstalledProgram) {
    const auto cmake = onPath("cmake");
    if (!cmake) VANTREL_SKIP() << "cmake is not on PATH";
    // The tests run from the build's bin folder.
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    if (!fs::exists(build / "CMakeCache.txt")) VANTREL_SKIP() << "not run from a build folder: " << build;
    const fs::path prefix = fs::temp_directory_path() / ("vantrel-install-" + std::to_string(getpid()));
    fs::remove_all(prefix);

    CommandResult installed =
        CommandRunner::run(cmake->string(), {"--install", build.string(), "--prefix", prefix.string()}, 120);
    ASSERT_EQ(installed.status, 0) << installed.text();

    // The private files in lib/vantrel, or lib/TRIPLE/vantrel for a multiarch /usr.
    const fs::path privateFolder = InstallPaths::privateFolders(prefix / "bin").back();
    for (const fs::path& file :
         {prefix / "bin/vantrel", privateFolder / "vantrel-app.so", privateFolder / ScanHelper::programName,
          prefix / "share/vantrel/Vantrel_VantrelCore.bundle/en.lproj/Vantrel.strings",
          prefix / "share/vantrel/Vantrel_VantrelCore.bundle/fr.lproj/Vantrel.strings",
          prefix / "share/applications/vantrel.desktop", prefix / "share/icons/hicolor/scalable/apps/vantrel.svg",
          prefix / "share/icons/hicolor/scalable/apps/vantrel-symbolic.svg", prefix / "share/man/man1/vantrel.1",
          prefix / "share/bash-completion/completions/vantrel",
          prefix / "share/metainfo/local.vantrel.utility.metainfo.xml",
          prefix / "share/polkit-1/actions/local.vantrel.utility.scan-open-files.policy"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // The module the program loads ICU with, unless ICU is linked in.
    if (fs::exists(build / "bin/vantrel-unicode.so")) {
        EXPECT_TRUE(fs::is_regular_file(privateFolder / "vantrel-unicode.so"));
    }
    EXPECT_EQ(Launcher::applicationModule(prefix / "bin"), privateFolder / "vantrel-app.so");
    // The polkit action names the helper where the configured prefix puts it.
    const std::string action = readFile(prefix / "share/polkit-1/actions/local.vantrel.utility.scan-open-files.policy");
    const std::string cache = readFile(build / "CMakeCache.txt");
    const std::string key = "CMAKE_INSTALL_PREFIX:PATH=";
    const std::size_t at = cache.find(key);
    ASSERT_NE(at, std::string::npos);
    const fs::path configured = cache.substr(at + key.size(), cache.find('\n', at) - at - key.size());
    const fs::path helper =
        configured / fs::relative(privateFolder / ScanHelper::programName, prefix);
    EXPECT_NE(action.find("<annotate key=\"org.freedesktop.policykit.exec.path\">" + helper.lexically_normal().string() +
                          "</annotate>"),
              std::string::npos)
        << action;
    EXPECT_NE(action.find(std::string("<action id=\"") + ScanHelper::actionId + "\">"), std::string::npos);

    // The desktop entry starts the program on the PATH with the installed icon.
    const std::string entry = readFile(prefix / "share/applications/vantrel.desktop");
    for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Vantrel\n", "\nExec=vantrel\n",
                             "\nIcon=vantrel\n", "\nCategories=System;Filesystem;\n", "\nTerminal=false\n"}) {
        EXPECT_NE(entry.find(line), std::string::npos) << line;
    }
    if (const auto validate = onPath("desktop-file-validate")) {
        CommandResult checked =
            CommandRunner::run(validate->string(), {(prefix / "share/applications/vantrel.desktop").string()}, 30);
        EXPECT_EQ(checked.status, 0) << checked.text();
        EXPECT_EQ(checked.text(), "");
    }
    QSvgRenderer icon(QString::fromStdString((prefix / "share/icons/hicolor/scalable/apps/vantrel.svg").string()));
    EXPECT_TRUE(icon.isValid());
    EXPECT_EQ(icon.defaultSize().width(), icon.defaultSize().height());

    const std::string program = (prefix / "bin/vantrel").string();
    CommandResult version = CommandRunner::run(program, {"--version"}, 30);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, CommandRunner::run((build / "bin/vantrel").string(), {"--version"}, 30).output);
    EXPECT_TRUE(version.output.starts_with("vantrel ")) << version.output;

    // The installed program finds the module it loads ICU with: an invalid
    // byte in an unknown option is shown as U+FFFD.
    CommandResult lossy = CommandRunner::run(program, {"--bog\xFFus"}, 30);
    EXPECT_EQ(lossy.status, 64) << lossy.error;
    EXPECT_NE(lossy.error.find("--bog\xEF\xBF\xBDus"), std::string::npos) << lossy.error;

    // Without its string tables the program would stop at once.
    CommandResult list = CommandRunner::run(program, {"--list"}, 60);
    EXPECT_EQ(list.status, 0) << list.error;
    EXPECT_TRUE(list.output.starts_with("[")) << list.output;

    // The installed tables are the ones read: a French error in French.
    const std::string french =
        tableEntry(prefix / "share/vantrel/Vantrel_VantrelCore.bundle/fr.lproj/Vantrel.strings", "drive.notMounted");
    ASSERT_FALSE(french.empty());
    CommandResult refused =
        CommandRunner::run("/usr/bin/env", {"LC_ALL=fr_FR.UTF-8", program, "--eject", "/nowhere"}, 30);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.error, french + "\n");

    fs::remove_all(prefix);
}

}  // namespace
}  // namespace vantrel
