#include "shell/OutcomeNotice.h"

#include "text/L10n.h"

#include <QStringList>

namespace vantrel::shell {

std::optional<OutcomeNotice> noticeFor(const OperationOutcome& outcome, const std::string& appName) {
    if (outcome.entries.empty()) return std::nullopt;
    if (outcome.entries.size() == 1) {
        const auto& entry = outcome.entries.front();
        if (entry.ejected) return OutcomeNotice{QString::fromStdString(entry.message), QString(), entry.driveID};
        return OutcomeNotice{QString::fromStdString(entry.driveName), QString::fromStdString(entry.message),
                             entry.driveID};
    }
    QStringList lines;
    std::string subject = outcome.entries.front().driveID;
    bool stillThere = false;
    for (const auto& entry : outcome.entries) {
        lines << (entry.ejected ? QString::fromStdString(entry.message)
                                : QString::fromStdString(entry.driveName + ": " + entry.message));
        if (!entry.ejected && !stillThere) {
            subject = entry.driveID;
            stillThere = true;
        }
    }
    return OutcomeNotice{QString::fromStdString(appName), lines.join('\n'), subject};
}

QString spokenOutcome(const OperationOutcome& outcome) {
    QStringList lines;
    for (const auto& entry : outcome.entries)
        lines << (entry.ejected ? QString::fromStdString(entry.message)
                                : QString::fromStdString(L10n::text("drive.groupName", {entry.driveName, entry.message})));
    return lines.join('\n');
}

}  // namespace vantrel::shell
