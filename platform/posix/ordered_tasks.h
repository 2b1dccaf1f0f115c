#pragma once

// Work handed to a few threads beside the one that gives it, and taken back by that one in
// the order given.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace yx::posix {

// The CPUs this process may run on, at least one and at most `most`.
unsigned UsableCpus(unsigned most);

// Tasks run on up to `threads` threads, started only once two tasks wait. A task no thread has
// begun when it is taken back runs on the caller's thread then, so that a lone task starts no
// thread at all; the caller may also run waiting tasks itself rather than wait. All but the
// tasks belongs to one thread; a task must touch nothing that thread uses until it is taken
// back (PopOldest has returned for it).
class OrderedTasks {
  public:
    explicit OrderedTasks(unsigned threads);
    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;
    // Finishes every task still given, then ends the threads.
    ~OrderedTasks();

    void Push(std::function<void()> task);
    bool OldestDone();
    // Waits for the oldest task, or runs it here when no thread has begun it, and drops it.
    void PopOldest();
    // Runs here the oldest task no thread has begun; false when there is none.
    bool RunOneWaiting();
    // Waits until every task given is done, running here those no thread has begun; they are
    // still taken back in order.
    void AwaitAll();
    std::size_t MostThreads() const { return most_; }

  private:
    enum class State { kWaiting, kRunning, kDone };
    struct Task {
        std::function<void()> run;
        State state = State::kWaiting;
    };
    void Work();
    // Takes the first task of the queue (not empty) and runs it with mutex_ let go meanwhile;
    // lock holds mutex_ before and after.
    void RunFirstWaiting(std::unique_lock<std::mutex>& lock);

    const unsigned most_;
    std::deque<std::shared_ptr<Task>> given_;  // this thread's own
    std::mutex mutex_;
    std::condition_variable waiting_;  // a task to take, or the end
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Task>> queue_;  // not yet begun, oldest first
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace yx::posix
