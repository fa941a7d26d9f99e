#pragma once
// A drive's volumes, one storage view each: free space, a bar and a warning.

#include "records/Drive.h"

#include <QWidget>

namespace vantrel::views {

class VolumeStorageView;

class DriveStorageView : public QWidget {
    Q_OBJECT
public:
    DriveStorageView(const Drive& drive, bool compact, QWidget* parent = nullptr);
    void sync(const Drive& drive);
    bool isCompact() const { return compact; }
    // The volume views, in the drive's order.
    std::vector<VolumeStorageView*> volumeViews() const;

private:
    const bool compact;
};

}  // namespace vantrel::views
