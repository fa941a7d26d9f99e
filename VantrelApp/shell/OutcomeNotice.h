#pragma once
// What the desktop's notification says about an operation that ended while
// the panel was closed.

#include "model/AppModel.h"

#include <QString>

#include <optional>
#include <string>

namespace vantrel::shell {

struct OutcomeNotice {
    QString summary;
    QString body;
    std::string driveID;  // the drive a click on it opens the panel on
};

// One drive: "NAME can be removed safely.", or the drive's name over what
// refused it. Several (eject all): the application's name over a line per
// drive; a click opens the first drive that is still there. None without drives.
std::optional<OutcomeNotice> noticeFor(const OperationOutcome& outcome, const std::string& appName);

// What a screen reader says of it while the panel is open: the drive's
// name and what happened to it ("NAME can be removed safely.", "NAME, Blocked
// by tail"), a line per drive for several; empty without drives.
QString spokenOutcome(const OperationOutcome& outcome);

}  // namespace vantrel::shell
