#include "platform/linux/DesktopWorkspace.h"

#include <QDesktopServices>
#include <QUrl>

#include <sys/stat.h>

namespace vantrel {
namespace {

// A folder in its own right: a link, even to a folder, could lead off the drive.
bool isRealFolder(const std::string& path, mode_t required = 0) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode) && (s.st_mode & required) == required;
}

bool isWebAddress(const std::string& text) {
    return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
}

}  // namespace

void DesktopWorkspace::open(const std::string& pathOrURL) const {
    const QString text = QString::fromStdString(pathOrURL);
    QDesktopServices::openUrl(isWebAddress(pathOrURL) ? QUrl(text) : QUrl::fromLocalFile(text));
}

std::optional<std::string> DesktopWorkspace::trashFolder(const std::string& volumePath, std::uint32_t uid) const {
    const std::string top = volumePath.size() > 1 && volumePath.back() == '/' ? volumePath.substr(0, volumePath.size() - 1)
                                                                             : volumePath;
    // A shared ".Trash" counts only when it is a real folder with the sticky
    // bit, so that users cannot take each other's folders; otherwise the
    // user's own ".Trash-UID".
    std::string folder;
    if (isRealFolder(top + "/.Trash", S_ISVTX) && isRealFolder(top + "/.Trash/" + std::to_string(uid)))
        folder = top + "/.Trash/" + std::to_string(uid);
    else if (isRealFolder(top + "/.Trash-" + std::to_string(uid)))
        folder = top + "/.Trash-" + std::to_string(uid);
    else
        return std::nullopt;
    // The trashed files themselves are in "files"; "info" only describes them.
    if (isRealFolder(folder + "/files")) return folder + "/files";
    return folder;
}

}  // namespace vantrel
