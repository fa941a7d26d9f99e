/*
 * Stacks one VolumeStorageView per volume of a drive, 12 points apart, reconciling them through
 * syncChildren on each sync. The compact flag is fixed at construction and passed to every view
 * created.
 */
#include "views/DriveStorageView.h"

#include "views/ChildList.h"
#include "views/VolumeStorageView.h"

#include <QVBoxLayout>

namespace vantrel::views {

DriveStorageView::DriveStorageView(const Drive& drive, bool compact, QWidget* parent)
    : QWidget(parent), compact(compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    sync(drive);
}

void DriveStorageView::sync(const Drive& drive) {
    // Views are kept by volume identity, so a remount elsewhere is a new view.
    const bool showsNames = drive.volumes.size() > 1;
    syncChildren<VolumeStorageView>(
        *static_cast<QVBoxLayout*>(layout()), drive.volumes, &MountedVolume::identity, &VolumeStorageView::volume,
        [&](const MountedVolume& volume) { return new VolumeStorageView(volume, showsNames, compact, this); },
        [&](VolumeStorageView& view, const MountedVolume& volume) { view.sync(volume, showsNames); });
}

// Read back from the layout, so the order is the layout's.
std::vector<VolumeStorageView*> DriveStorageView::volumeViews() const {
    return childWidgets<VolumeStorageView>(*layout());
}

}  // namespace vantrel::views
