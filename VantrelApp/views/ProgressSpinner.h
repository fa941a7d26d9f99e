#pragma once
// A small indeterminate progress indicator: a turning arc. It turns only
// while it is visible.

#include <QBasicTimer>
#include <QWidget>

namespace vantrel::views {

class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget* parent = nullptr);
    bool isSpinning() const { return timer.isActive(); }
    QSize sizeHint() const override { return {24, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QBasicTimer timer;
    int angle = 0;
};

}  // namespace vantrel::views
