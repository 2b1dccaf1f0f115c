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

// How many threads copying may use: the CPUs this process may run on, at most `most`.
unsigned UsableCpus(unsigned most);

// Tasks run on up to `threads` threads, started only once two tasks wait; a task no thread
// has begun when it is taken back runs on the caller's thread then, so that a lone task
// starts no thread at all, and the caller may run waiting ones itself rather than wait. Push, Size,
// OldestDone and PopOldest belong to one thread; the tasks themselves must touch nothing that
// thread uses until PopOldest has returned.
class OrderedTasks {
  public:
    explicit OrderedTasks(unsigned threads);
    OrderedTasks(const OrderedTasks&) = delete;
    OrderedTasks& operator=(const OrderedTasks&) = delete;
    // Finishes every task still given, then ends the threads.
    ~OrderedTasks();

    void Push(std::function<void()> task);
    // Given and not yet taken back.
    std::size_t Size() const { return given_.size(); }
    bool OldestDone();
    // Waits for the oldest task, or runs it here when no thread has begun it, and drops it.
    void PopOldest();
    // Runs here the oldest task no thread has begun; false when there is none.
    bool RunOneWaiting();
    std::size_t MostThreads() const { return most_; }
    // How many threads were started: what shows that a lone copy starts none.
    std::size_t ThreadsStarted() const { return threads_.size(); }

  private:
    enum class State { kWaiting, kRunning, kDone };
    struct Task {
        std::function<void()> run;
        State state = State::kWaiting;
    };
    void Work();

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
