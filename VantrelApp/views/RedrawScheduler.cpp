/*
 * Subscribes to the model in the constructor and unsubscribes in the destructor. The first
 * notification of a turn sets pending and queues one call; later notifications see pending and add
 * nothing.
 */
#include "views/RedrawScheduler.h"

#include <QMetaObject>

namespace vantrel::views {

RedrawScheduler::RedrawScheduler(Observable& model, std::function<void()> redraw, QObject* parent)
    : QObject(parent), model(model), redraw(std::move(redraw)) {
    subscription = this->model.observe([this] {
        if (pending) return;
        pending = true;
        // Queued: the notification comes before the change is made.
        QMetaObject::invokeMethod(this, [this] {
            // If redrawNow already ran in between, pending is false and the queued call does
            // nothing.
            if (pending) redrawNow();
        }, Qt::QueuedConnection);
    });
}

RedrawScheduler::~RedrawScheduler() { model.unobserve(subscription); }

void RedrawScheduler::redrawNow() {
    pending = false;
    ++count;
    redraw();
}

}  // namespace vantrel::views
