/*
 * Builds one volume's storage widget, a column of name, unavailable note, figures, bar and warning
 * line, and keeps it in step with the volume. The constructor creates every child once, in a
 * compact layout (figures stacked, at the trailing edge) or a full one (figures in one row);
 * `sync` then only changes texts, colours and visibility, so it can run again for new figures or a
 * new palette. `warning` and `levelColour` sort a volume by its free fraction against the same two
 * thresholds, so the warning text, the figure colour and the bar colour agree. `changeEvent` calls
 * `sync` again on a palette change, because every colour is looked up from the current palette.
 */
#include "views/VolumeStorageView.h"

#include "text/ByteText.h"
#include "views/AccessibleValue.h"
#include "views/IconLabel.h"
#include "views/StorageBar.h"
#include "views/TextLabel.h"
#include "views/ViewStyle.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantrel::views {
namespace {

// Free-fraction thresholds, compared with `<=`: exactly 5 % free counts as almost full, and
// exactly 10 % as low.
constexpr double almostFullShare = 0.05;
constexpr double lowShare = 0.1;

// One line of figures that steps down to 90 % of its size before it is cut.
class FittingLabel : public TextLabel {
public:
    // The reduced font is 90 % of the size; `figureFont` rounds to whole pixels, so 12 points
    // gives 12 pixels full and 11 (10.8 rounded) reduced.
    FittingLabel(double points, QFont::Weight weight, QWidget* parent)
        : TextLabel(figureFont(points, weight), parent), full(figureFont(points, weight)),
          reduced(figureFont(points * 0.9, weight)) {
        setMaxLines(1);
    }
    void fit() {
        // The text is always measured in the full font, even while the reduced one is set, so the
        // label returns to full size once the room is there again.
        const bool fits = QFontMetrics(full).horizontalAdvance(text()) <= width();
        const QFont& wanted = fits ? full : reduced;
        if (font() != wanted) setFont(wanted);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The font is chosen for the new width before the base class handles the resize.
        fit();
        TextLabel::resizeEvent(event);
    }

private:
    QFont full;
    QFont reduced;
};

}  // namespace

VolumeStorageView::VolumeStorageView(const MountedVolume& volume, bool showsName, bool compact, QWidget* parent)
    : QWidget(parent), shown(volume), nameShown(showsName), compact(compact) {
    const Qt::Alignment edge = compact ? Qt::AlignTrailing : Qt::AlignLeading;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact ? 4 : 7);

    name = new TextLabel(views::font(12, QFont::Medium), this);
    name->setMaxLines(2);
    name->setAlignment(edge);
    column->addWidget(name);

    unavailable = new TextLabel(views::font(compact ? 11 : 12), this);
    unavailable->setAlignment(edge);
    column->addWidget(unavailable);

    figures = new QWidget(this);
    if (compact) {
        auto* stack = new QVBoxLayout(figures);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(1);
        available = new FittingLabel(12, QFont::DemiBold, figures);
        available->setAlignment(edge);
        total = new TextLabel(figureFont(11), figures);
        total->setMaxLines(1);
        total->setAlignment(edge);
        stack->addWidget(available);
        stack->addWidget(total);
    } else {
        auto* row = new QHBoxLayout(figures);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        available = new TextLabel(figureFont(13, QFont::DemiBold), figures);
        total = new TextLabel(figureFont(11), figures);
        total->setMaxLines(1);
        total->setAlignment(Qt::AlignTrailing);
        // Both figures stand on the baseline of the first line.
        auto* totalColumn = new QVBoxLayout;
        totalColumn->setContentsMargins(0, 0, 0, 0);
        totalColumn->setSpacing(0);
        // The spacer's height is the difference of the ascents, which lowers the smaller total
        // label until its baseline meets that of the top-aligned available label.
        totalColumn->addSpacing(QFontMetrics(available->font()).ascent() - QFontMetrics(total->font()).ascent());
        totalColumn->addWidget(total);
        row->addWidget(available, 0, Qt::AlignTop);
        row->addStretch(1);
        row->addLayout(totalColumn);
    }
    column->addWidget(figures);

    barHolder = new QWidget(this);
    auto* barLayout = new QVBoxLayout(barHolder);
    barLayout->setContentsMargins(0, compact ? 2 : 0, 0, 0);
    storageBar = new StorageBar(compact ? 4 : 6, barHolder);
    barLayout->addWidget(storageBar);
    column->addWidget(barHolder);

    warningLine = new IconLabel("exclamationmark.circle", views::font(compact ? 10 : 11, QFont::Medium), this);
    warningLine->setTrailing(compact);
    column->addWidget(warningLine);

    setAccessibleLeaf(this);
    sync(volume, showsName);
}

std::optional<VolumeStorageView::Warning> VolumeStorageView::warning(std::int64_t totalBytes,
                                                                     std::int64_t availableBytes) {
    // `make` gives nothing for unusable figures, and such a volume then has no warning. Example:
    // of 100 GB, 4 GB free is 0.04, almost full; 8 GB is low; 20 GB gives no warning.
    const auto storage = VolumeStorage::make(totalBytes, availableBytes);
    if (!storage) return std::nullopt;
    const double share = storage->availableFraction();
    const char* key = share <= almostFullShare ? "storage.almostFull" : share <= lowShare ? "storage.lowSpace" : nullptr;
    if (!key) return std::nullopt;
    return Warning{key, text(key)};
}

QColor VolumeStorageView::levelColour(const QPalette& palette, std::int64_t totalBytes, std::int64_t availableBytes) {
    const auto storage = VolumeStorage::make(totalBytes, availableBytes);
    // Without usable figures the bar colour is the same blue as a volume with plenty of space.
    if (!storage) return blue(palette);
    const double share = storage->availableFraction();
    if (share <= almostFullShare) return storageCritical(palette);
    if (share <= lowShare) return amber(palette);
    return blue(palette);
}

QString VolumeStorageView::accessibilityText() const {
    const auto storage = shown.storage();
    if (!storage) return text("storage.unavailable");
    QString result = text("storage.details", {ByteText::format(storage->availableBytes),
                                              ByteText::format(storage->totalBytes),
                                              ByteText::format(storage->usedBytes())});
    if (const auto warned = warning(shown.totalBytes, shown.availableBytes))
        result += QLatin1Char(' ') + warned->text + QLatin1Char('.');
    return result;
}

void VolumeStorageView::sync(const MountedVolume& volume, bool showsName) {
    shown = volume;
    nameShown = showsName;
    const QPalette& colours = palette();
    const QString volumeName = views::shown(volume.name);

    name->setVisible(showsName);
    name->setText(volumeName);

    const auto storage = volume.storage();
    unavailable->setVisible(!storage);
    figures->setVisible(storage.has_value());
    barHolder->setVisible(storage.has_value());
    // The unavailable label's text and colour are refreshed on every sync, shown or not, so its
    // colour follows the palette.
    unavailable->setText(text("storage.unavailable"));
    unavailable->setColour(secondary(colours));

    const auto warned = warning(volume.totalBytes, volume.availableBytes);
    const QColor level = levelColour(colours, volume.totalBytes, volume.availableBytes);
    // Without figures, the figure labels and the bar keep their previous values but are hidden
    // above.
    if (storage) {
        available->setText(text("storage.available", {ByteText::format(storage->availableBytes)}));
        total->setText(text("storage.outOfTotal", {ByteText::format(storage->totalBytes)}));
        // The figure colour follows the warning key, and `level` follows the same thresholds, so
        // the figures, the bar and the warning line share one colour.
        available->setColour(!warned                                  ? primary(colours)
                             : warned->key == "storage.almostFull" ? storageCritical(colours)
                                                                      : amber(colours));
        total->setColour(secondary(colours));
        storageBar->setLevel(storage->usedFraction(), level);
        // Only the compact layout builds a FittingLabel, so the cast is made only there; the new
        // text needs a refit because no resize follows it.
        if (compact) static_cast<FittingLabel*>(available)->fit();
    }
    warningLine->setVisible(warned.has_value());
    warningLine->setText(warned ? warned->text : QString());
    warningLine->setColour(level);

    setIdentifier(this, QStringLiteral("storage-") + qt(volume.bsdName));
    // With the name hidden, the accessible name still identifies the volume through the
    // `storage.volumeLabel` text.
    setAccessibleName(showsName ? volumeName : text("storage.volumeLabel", {volume.name}));
    const QString details = accessibilityText();
    setAccessibleValue(this, details);
    setToolTipText(this, details);
    setAccessibleDescription(details);
}

void VolumeStorageView::changeEvent(QEvent* event) {
    // Every colour is recomputed from the new palette by running `sync` again with the volume and
    // name setting it last showed.
    if (event->type() == QEvent::PaletteChange) sync(shown, nameShown);
    QWidget::changeEvent(event);
}

}  // namespace vantrel::views
