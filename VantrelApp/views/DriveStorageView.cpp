#include "views/DriveStorageView.h"

namespace vantrel::views {

DriveStorageView::DriveStorageView(const Drive&, bool compact, QWidget* parent) : QWidget(parent), compact(compact) {}

void DriveStorageView::sync(const Drive&) {}

std::vector<VolumeStorageView*> DriveStorageView::volumeViews() const { return {}; }

}  // namespace vantrel::views
