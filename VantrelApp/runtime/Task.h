#pragma once
// Main-thread tasks written as coroutines, so that a workflow reads as its
// list of steps: `co_await runtime.work(...)` hands a blocking call to a
// worker and continues on the main thread with its outcome, `co_await
// runtime.sleep(...)` waits on the clock and ends early when the task is
// cancelled.
//
// A task is suspended on exactly one thing at a time, and that thing holds
// the one `Resumption` that can continue it. Should it be dropped without
// running (the executor, the clock or the worker went away first), it
// destroys the task's frames: nothing leaks and nothing resumes into freed
// memory.

#include "runtime/Clock.h"
#include "runtime/MainExecutor.h"
#include "runtime/WorkerPool.h"

#include <coroutine>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantrel {

// What every frame of one task shares. Main thread only.
struct TaskState {
    bool cancelled = false;
    std::function<void()> interrupt;  // ends the sleep the task is in, if any
    std::coroutine_handle<> root;     // the outermost frame, while it exists
};

// A handle to a running task: lets its owner cancel it.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<TaskState> state) : state(std::move(state)) {}

    // The task's pending sleep ends at once; later sleeps end before they
    // begin. A blocking call already handed to a worker runs to its end.
    void cancel() const {
        if (!state) return;
        state->cancelled = true;
        if (auto interrupt = std::exchange(state->interrupt, nullptr)) interrupt();
    }
    bool isCancelled() const { return state && state->cancelled; }
    bool operator==(const TaskHandle& other) const { return state == other.state; }

private:
    std::shared_ptr<TaskState> state;
};

// The one way back into a suspended task.
class Resumption {
public:
    Resumption(std::coroutine_handle<> frame, std::shared_ptr<TaskState> task) : frame(frame), task(std::move(task)) {}
    Resumption(const Resumption&) = delete;
    Resumption& operator=(const Resumption&) = delete;
    ~Resumption() {
        if (frame && task->root) std::exchange(task->root, nullptr).destroy();
    }
    void operator()() {
        auto next = std::exchange(frame, nullptr);
        if (next && task->root) next.resume();
    }
    // The suspension failed and the task goes on where it is: this one no
    // longer speaks for it.
    void disarm() { frame = nullptr; }

private:
    std::coroutine_handle<> frame;
    std::shared_ptr<TaskState> task;
};

inline void post(MainExecutor& main, std::shared_ptr<Resumption> resumption) {
    main.post([resumption] { (*resumption)(); });
}

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;  // the awaiting frame; none for a task's outermost frame
    std::shared_ptr<TaskState> task;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct Final {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> frame) noexcept {
            PromiseBase& promise = frame.promise();
            if (promise.continuation) return promise.continuation;
            // The task ends here. Its steps handle their own failures; one
            // that escapes is a fault of the program.
            if (promise.error) {
                std::fputs("vantrel: a main-thread task ended with an unhandled error\n", stderr);
                std::terminate();
            }
            promise.task->root = nullptr;
            frame.destroy();
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

}  // namespace detail

namespace detail {

// How a coroutine hands back what it made: a value, or nothing.
template <typename T>
struct Returns {
    std::optional<T> value;
    template <typename U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};
template <>
struct Returns<void> {
    void return_void() {}
};

}  // namespace detail

// A coroutine that runs when it is awaited (as a step of a task) or spawned
// (as a task of its own).
template <typename T = void>
class [[nodiscard]] Async {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type : detail::PromiseBase, detail::Returns<T> {
        Async get_return_object() { return Async(Handle::from_promise(*this)); }
    };

    Async(Async&& other) noexcept : frame(std::exchange(other.frame, nullptr)) {}
    Async(const Async&) = delete;
    Async& operator=(const Async&) = delete;
    ~Async() {
        if (frame) frame.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
        frame.promise().continuation = parent;
        frame.promise().task = parent.promise().task;
        return frame;
    }
    T await_resume() {
        auto& promise = frame.promise();
        if (promise.error) std::rethrow_exception(promise.error);
        if constexpr (!std::is_void_v<T>) return std::move(*promise.value);
    }

    Handle release() { return std::exchange(frame, nullptr); }

private:
    explicit Async(Handle frame) : frame(frame) {}
    Handle frame;
};

// `co_await thisTask()`: the handle of the task the current step belongs to.
struct ThisTask {
    std::shared_ptr<TaskState> state;
    bool await_ready() const noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> frame) noexcept {
        state = frame.promise().task;
        return false;
    }
    TaskHandle await_resume() const { return TaskHandle(state); }
};
inline ThisTask thisTask() { return {}; }

// A sleep on the clock. `co_await` gives true when the whole delay passed,
// false when the task was cancelled (before or during the sleep, or after
// the delay passed but before the task went on: a cancelled task never acts
// on a sleep that ended).
//
// The clock's timer owns the resumption; a cancel only borrows it, so a
// clock that goes away with the timer still pending takes the task with it.
class Sleep {
public:
    Sleep(MainExecutor& main, Clock& clock, Clock::Duration delay) : main(main), clock(clock), delay(delay) {}

    bool await_ready() const noexcept { return false; }
    template <typename P>
    bool await_suspend(std::coroutine_handle<P> frame) {
        task = frame.promise().task;
        if (task->cancelled) return false;
        auto slot = std::make_shared<Slot>();
        slot->resumption = std::make_shared<Resumption>(frame, task);
        task->interrupt = [weak = std::weak_ptr<Slot>(slot), &main = main] {
            if (auto held = weak.lock())
                if (auto resumption = std::exchange(held->resumption, nullptr)) post(main, std::move(resumption));
        };
        try {
            clock.after(delay, [slot, task = task, completed = completed, &main = main] {
                if (auto resumption = std::exchange(slot->resumption, nullptr)) {
                    *completed = true;
                    task->interrupt = nullptr;
                    post(main, std::move(resumption));
                }
            });
        } catch (...) {
            // The task resumes to see the error; it must not be destroyed first.
            slot->resumption->disarm();
            task->interrupt = nullptr;
            throw;
        }
        return true;
    }
    bool await_resume() const noexcept { return *completed && !task->cancelled; }

private:
    struct Slot {
        std::shared_ptr<Resumption> resumption;  // taken by whichever comes first: the clock or a cancel
    };
    MainExecutor& main;
    Clock& clock;
    Clock::Duration delay;
    std::shared_ptr<TaskState> task;
    std::shared_ptr<bool> completed = std::make_shared<bool>(false);
};

// A blocking call on a worker. `co_await` gives its value or throws its error,
// back on the main thread.
template <typename F>
class Work {
public:
    using Result = std::invoke_result_t<F&>;

    Work(MainExecutor& main, WorkerPool& workers, WorkPriority priority, F call)
        : main(main), workers(workers), priority(priority), call(std::move(call)) {}

    bool await_ready() const noexcept { return false; }
    template <typename P>
    void await_suspend(std::coroutine_handle<P> frame) {
        auto resumption = std::make_shared<Resumption>(frame, frame.promise().task);
        try {
            workers.run(priority, [box = box, call = std::move(call), resumption, &main = main]() mutable {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        call();
                        box->value.emplace();
                    } else {
                        box->value.emplace(call());
                    }
                } catch (...) {
                    box->error = std::current_exception();
                }
                post(main, std::move(resumption));
            });
        } catch (...) {
            // A worker that cannot be started: the task resumes to see the error.
            resumption->disarm();
            throw;
        }
    }
    Result await_resume() {
        if (box->error) std::rethrow_exception(box->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*box->value);
    }

private:
    using Stored = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    struct Box {
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    MainExecutor& main;
    WorkerPool& workers;
    WorkPriority priority;
    F call;
    std::shared_ptr<Box> box = std::make_shared<Box>();
};

// Where the model's tasks run: the main thread's executor, the clock and the workers.
struct Runtime {
    MainExecutor& main;
    Clock& clock;
    WorkerPool& workers;

    // Starts `body` as a task of its own on the main thread, after the current step.
    TaskHandle spawn(Async<void> body) const {
        auto frame = body.release();
        auto task = std::make_shared<TaskState>();
        frame.promise().task = task;
        task->root = frame;
        post(main, std::make_shared<Resumption>(frame, task));
        return TaskHandle(task);
    }
    Sleep sleep(Clock::Duration delay) const { return Sleep(main, clock, delay); }
    // Name the call before awaiting it: `auto call = [...] {...}; co_await
    // runtime.work(priority, std::move(call));`. GCC 12 builds a capturing
    // lambda written inside the co_await expression in one frame slot and
    // moves it from another, so what it captured by copy arrives as garbage
    // and is destroyed twice.
    template <typename F>
    Work<F> work(WorkPriority priority, F call) const {
        return Work<F>(main, workers, priority, std::move(call));
    }
};

}  // namespace vantrel
