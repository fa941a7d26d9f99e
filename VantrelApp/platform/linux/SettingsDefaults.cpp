#include "platform/linux/SettingsDefaults.h"

#include "platform/linux/OutputFiles.h"

#include <QSettings>
#include <QStringList>

#include <cctype>

#include <sys/file.h>

#include <map>

namespace vantrel {
namespace {

// Keys come with a volume's UUID in them, which a drive writes: QSettings
// would read a "/" in it as a group, so the key is kept whole by escaping.
QString settingsKey(const std::string& key) {
    return QString::fromUtf8(QByteArray::fromStdString(key).toPercentEncoding(".-_"));
}

// A key as QSettings writes it in its INI files (the escaped keys above are
// ASCII): letters, digits, "_", "-" and "." as they are, others as %XX.
std::string iniKey(const QString& key) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : key.toStdString()) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '-' || c == '.') {
            out += c;
        } else {
            out += '%';
            out += hex[byte / 16];
            out += hex[byte % 16];
        }
    }
    return out;
}

}  // namespace

SettingsDefaults::SettingsDefaults() = default;

std::filesystem::path SettingsDefaults::path() const {
    if (!file.isEmpty()) return file.toStdString();
    return files::configHome() / "vantrel" / "vantrel.conf";
}

void SettingsDefaults::setFlag(const std::string& key, bool value) {
    const std::filesystem::path target = path();
    // The folders up to the file must be this user's own, as for every file
    // the program writes; the file itself is written beside and renamed
    // over, never written through a link.
    const auto folder = files::openOwnFolder(target.parent_path(), true);
    // Two copies changing flags at once must not lose one another's.
    ::flock(folder->fd(), LOCK_EX);
    std::map<std::string, bool> flags;
    {
        QSettings settings(QString::fromStdString(target.string()), QSettings::IniFormat);
        for (const QString& name : settings.allKeys()) flags[iniKey(name)] = settings.value(name).toBool();
    }
    flags[iniKey(settingsKey(key))] = value;
    std::string text = "[General]\n";
    for (const auto& [name, on] : flags) text += name + "=" + (on ? "true" : "false") + "\n";
    files::replace(*folder, target.filename().string(), text, 0600);
}

std::optional<bool> SettingsDefaults::flag(const std::string& key) const {
    std::filesystem::path target;
    try {
        target = path();
    } catch (const std::exception&) {
        return std::nullopt;  // no configuration folder: nothing was ever kept
    }
    QSettings settings(QString::fromStdString(target.string()), QSettings::IniFormat);
    const QVariant value = settings.value(settingsKey(key));
    if (!value.isValid()) return std::nullopt;
    return value.toBool();
}

}  // namespace vantrel
