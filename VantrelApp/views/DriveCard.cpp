#include "views/DriveCard.h"

namespace vantrel::views {

DriveCard::DriveCard(AppModel& model, const Drive& drive, QWidget* parent) : QWidget(parent), model(model), shown(drive) {}

void DriveCard::sync(const Drive& drive) { shown = drive; }

}  // namespace vantrel::views
