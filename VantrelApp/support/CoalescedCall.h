#pragma once
// A call made on the next turn of the event loop, once however often it was
// asked for meanwhile: a burst of events is one refresh, a run of model
// changes one resize. A call still queued when this goes is never made.

#include <QMetaObject>
#include <QObject>

#include <functional>

namespace vantrel::shell {

class CoalescedCall : public QObject {
public:
    explicit CoalescedCall(std::function<void()> call, QObject* parent = nullptr)
        : QObject(parent), call_(std::move(call)) {}

    void request() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first: a request made by the call itself is another turn's.
                pending_ = false;
                if (call_) call_();
            },
            Qt::QueuedConnection);
    }
    bool isPending() const { return pending_; }

private:
    std::function<void()> call_;
    bool pending_ = false;
};

}  // namespace vantrel::shell
