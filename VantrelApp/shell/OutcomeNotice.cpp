/*
 * Turns an operation's per-drive entries into a desktop notification or a screen-reader text.
 * Ejected entries use only their message, and refused ones pair the drive's name with the message.
 * The notice passes names through `shownName`, and the spoken text does not.
 */
#include "shell/OutcomeNotice.h"

#include "text/L10n.h"
#include "text/ShownName.h"

#include <QStringList>

namespace vantrel::shell {
namespace {

// Names in a notification read as in the panel: they cannot reorder themselves or the lines around them.
QString shown(const std::string& text) { return QString::fromStdString(shownName(text)); }

}  // namespace

std::optional<OutcomeNotice> noticeFor(const OperationOutcome& outcome, const std::string& appName) {
    if (outcome.entries.empty()) return std::nullopt;
    if (outcome.entries.size() == 1) {
        const auto& entry = outcome.entries.front();
        // Ejected: the message is the summary, and the body stays empty.
        if (entry.ejected) return OutcomeNotice{shown(entry.message), QString(), entry.driveID};
        return OutcomeNotice{shown(entry.driveName), shown(entry.message),
                             entry.driveID};
    }
    QStringList lines;
    // Kept when every entry was ejected. For example, entries A ejected, B refused and C refused
    // make B the subject.
    std::string subject = outcome.entries.front().driveID;
    bool stillThere = false;
    for (const auto& entry : outcome.entries) {
        lines << (entry.ejected ? shown(entry.message) : shown(entry.driveName) + QStringLiteral(": ") + shown(entry.message));
        if (!entry.ejected && !stillThere) {
            subject = entry.driveID;
            stillThere = true;
        }
    }
    return OutcomeNotice{QString::fromStdString(appName), lines.join('\n'), subject};
}

QString spokenOutcome(const OperationOutcome& outcome) {
    QStringList lines;
    // Refused drives go through the localized `drive.groupName` pattern rather than the notice's
    // "name: message" form.
    for (const auto& entry : outcome.entries)
        lines << (entry.ejected ? QString::fromStdString(entry.message)
                                : QString::fromStdString(L10n::text("drive.groupName", {entry.driveName, entry.message})));
    return lines.join('\n');
}

}  // namespace vantrel::shell
