#pragma once
// One volume's storage: optionally its name, the free space and the total,
// a bar of the used part, and a warning when little space is left. One
// accessibility element.

#include "records/MountedVolume.h"

#include <QColor>
#include <QWidget>
#include <optional>
#include <string>

namespace vantrel::views {

class IconLabel;
class StorageBar;
class TextLabel;

class VolumeStorageView : public QWidget {
    Q_OBJECT
public:
    struct Warning {
        std::string key;  // "storage.almostFull" or "storage.lowSpace"
        QString text;
    };

    VolumeStorageView(const MountedVolume& volume, bool showsName, bool compact, QWidget* parent = nullptr);
    void sync(const MountedVolume& volume, bool showsName);

    // The warning for a volume with these figures: at most 5 % free is almost
    // full, at most 10 % is low. None without usable figures.
    static std::optional<Warning> warning(std::int64_t totalBytes, std::int64_t availableBytes);
    // The colour a volume's fill level is drawn in.
    static QColor levelColour(const QPalette& palette, std::int64_t totalBytes, std::int64_t availableBytes);

    const MountedVolume& volume() const { return shown; }
    bool showsName() const { return nameShown; }
    bool isCompact() const { return compact; }
    // What assistive technologies read as the value, also the tooltip.
    QString accessibilityText() const;

    TextLabel* nameLabel() const { return name; }
    TextLabel* unavailableLabel() const { return unavailable; }
    TextLabel* availableLabel() const { return available; }
    TextLabel* totalLabel() const { return total; }
    StorageBar* bar() const { return storageBar; }
    IconLabel* warningLabel() const { return warningLine; }

protected:
    void changeEvent(QEvent* event) override;

private:
    MountedVolume shown;
    bool nameShown;
    const bool compact;
    TextLabel* name;
    TextLabel* unavailable;
    QWidget* figures;
    TextLabel* available;
    TextLabel* total;
    QWidget* barHolder;
    StorageBar* storageBar;
    IconLabel* warningLine;
};

}  // namespace vantrel::views
