#pragma once
#include <functional>
#include <map>
#include <utility>

namespace vantrel {

// An object whose observers hear of every change just before it is made:
// one notification per assignment or in-place update, also when the new
// value equals the old.
class Observable {
public:
    using Observer = std::function<void()>;
    int observe(Observer observer) {
        observers.emplace(++lastID, std::move(observer));
        return lastID;
    }
    void unobserve(int id) { observers.erase(id); }
    void willChange() const {
        // On a copy: an observer may stop observing while it is told.
        const auto current = observers;
        for (const auto& entry : current) entry.second();
    }

private:
    std::map<int, Observer> observers;
    int lastID = 0;
};

// A field of an observable object. Reading is free; every write notifies first.
template <typename T>
class Published {
public:
    explicit Published(const Observable& owner, T initial = T{}) : owner(owner), value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& operator()() const { return value; }
    Published& operator=(T next) {
        owner.willChange();
        value = std::move(next);
        return *this;
    }
    // Changes the value where it is, as one change.
    template <typename F>
    void update(F&& change) {
        owner.willChange();
        std::forward<F>(change)(value);
    }

private:
    const Observable& owner;
    T value;
};

}  // namespace vantrel
