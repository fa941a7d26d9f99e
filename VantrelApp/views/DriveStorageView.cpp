#include "views/DriveStorageView.h"

#include "views/VolumeStorageView.h"

#include <QVBoxLayout>
#include <map>

namespace vantrel::views {

DriveStorageView::DriveStorageView(const Drive& drive, bool compact, QWidget* parent)
    : QWidget(parent), compact(compact) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    sync(drive);
}

void DriveStorageView::sync(const Drive& drive) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // Views are kept by volume identity, so a remount elsewhere is a new view.
    std::map<std::string, VolumeStorageView*> existing;
    for (VolumeStorageView* view : volumeViews()) existing.emplace(view->volume().identity(), view);

    const bool showsNames = drive.volumes.size() > 1;
    int index = 0;
    for (const MountedVolume& volume : drive.volumes) {
        VolumeStorageView* view = nullptr;
        const auto found = existing.find(volume.identity());
        if (found != existing.end()) {
            view = found->second;
            existing.erase(found);
            view->sync(volume, showsNames);
        } else {
            view = new VolumeStorageView(volume, showsNames, compact, this);
        }
        if (column->indexOf(view) != index) {
            column->removeWidget(view);
            column->insertWidget(index, view);
        }
        ++index;
    }
    for (auto& [identity, view] : existing) {
        column->removeWidget(view);
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
}

std::vector<VolumeStorageView*> DriveStorageView::volumeViews() const {
    std::vector<VolumeStorageView*> views;
    for (int i = 0; i < layout()->count(); ++i)
        if (auto* view = qobject_cast<VolumeStorageView*>(layout()->itemAt(i)->widget())) views.push_back(view);
    return views;
}

}  // namespace vantrel::views
