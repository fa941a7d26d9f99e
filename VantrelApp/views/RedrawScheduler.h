#pragma once
// Redraws a view tree after its model changed: however many fields change
// in one turn of the event loop, the views are drawn once, after the
// changes, in the next turn.

#include "model/Observable.h"

#include <QObject>
#include <functional>

namespace vantrel::views {

class RedrawScheduler : public QObject {
    Q_OBJECT
public:
    RedrawScheduler(Observable& model, std::function<void()> redraw, QObject* parent = nullptr);
    ~RedrawScheduler() override;
    // Redraws at once, with nothing pending any more.
    void redrawNow();
    bool isPending() const { return pending; }
    int redrawCount() const { return count; }

private:
    Observable& model;
    std::function<void()> redraw;
    int subscription = 0;
    bool pending = false;
    int count = 0;
};

}  // namespace vantrel::views
