#pragma once

#include <atomic>
#include <utility>

namespace wa {

// A change made on the control thread and carried out on the render thread at
// the start of the next render quantum. Commands are allocated and freed on the
// control thread only: once run, a command travels back and is deleted there,
// together with whatever it captured (a replaced buffer, a removed node).
struct Command {
    Command* next = nullptr;
    virtual ~Command() = default;
    virtual void run() = 0;
};

template <class F>
struct LambdaCommand final : Command {
    F fn;
    explicit LambdaCommand(F f) : fn(std::move(f)) {}
    void run() override { fn(); }
};

// Intrusive lock-free stack: any thread pushes, one thread takes everything.
template <class T>
class LockFreeStack {
public:
    void push(T* item) {
        T* head = head_.load(std::memory_order_relaxed);
        do {
            item->next = head;
        } while (!head_.compare_exchange_weak(head, item, std::memory_order_release,
                                              std::memory_order_relaxed));
    }
    // Everything pushed so far, newest first.
    T* takeAll() { return head_.exchange(nullptr, std::memory_order_acquire); }
    bool empty() const { return head_.load(std::memory_order_relaxed) == nullptr; }

    static T* reverse(T* list) {
        T* out = nullptr;
        while (list) {
            T* n = list->next;
            list->next = out;
            out = list;
            list = n;
        }
        return out;
    }

private:
    std::atomic<T*> head_{nullptr};
};

// The two stacks between the threads: pending commands towards the render
// thread, and finished ones back to the control thread.
class CommandQueue {
public:
    ~CommandQueue() { drainAll(); }

    template <class F>
    void post(F&& fn) {
        collect();
        pending_.push(new LambdaCommand<std::decay_t<F>>(std::forward<F>(fn)));
    }

    // Render thread: runs every pending command in posting order.
    void runPending() {
        Command* c = LockFreeStack<Command>::reverse(pending_.takeAll());
        while (c) {
            Command* n = c->next;
            c->run();
            done_.push(c);
            c = n;
        }
    }

    // Control thread: frees finished commands and what they hold.
    void collect() {
        Command* c = done_.takeAll();
        while (c) {
            Command* n = c->next;
            delete c;
            c = n;
        }
    }

    // When no render thread runs any more: discard everything.
    void drainAll() {
        collect();
        Command* c = pending_.takeAll();
        while (c) {
            Command* n = c->next;
            delete c;
            c = n;
        }
    }

private:
    LockFreeStack<Command> pending_;
    LockFreeStack<Command> done_;
};

}  // namespace wa
