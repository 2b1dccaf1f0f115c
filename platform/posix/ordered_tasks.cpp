/*
 * Runs tasks on worker threads while the giving thread takes them back in order. A task sits in
 * two queues: given_, which the giving thread alone touches and which fixes the order, and queue_,
 * which holds tasks not yet begun. The mutex guards queue_, the task states and ending_, and is
 * let go while a task runs. Whoever removes a task from queue_ runs it, so it runs once.
 */
#include "platform/posix/ordered_tasks.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <system_error>

namespace yx::posix {

unsigned UsableCpus(unsigned most) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int count = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // The upper bound is raised to 1 because clamp needs its low bound not above its high one: 8
    // CPUs with most 4 give 4, with most 0 give 1.
    return std::clamp(static_cast<unsigned>(count), 1u, std::max(most, 1u));
}

OrderedTasks::OrderedTasks(unsigned threads) : most_(threads) {}

OrderedTasks::~OrderedTasks() {
    // Emptying given_ first means the workers find no work left when they are told to end.
    while (!given_.empty()) {
        PopOldest();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    waiting_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void OrderedTasks::Push(std::function<void()> task) {
    auto entry = std::make_shared<Task>();
    entry->run = std::move(task);
    given_.push_back(entry);
    std::size_t queued = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(entry));
        queued = queue_.size();
    }
    // At most one thread is added per push, so the pool grows only while tasks pile up; with a
    // limit of 0 the tasks run on the giving thread.
    if (queued >= 2 && threads_.size() < most_) {
        // A worker takes no signal but those its own faults raise: a handler runs on the
        // thread that gives the tasks, where whoever set it up expects it.
        sigset_t blocked;
        sigfillset(&blocked);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
            sigdelset(&blocked, fault);
        }
        sigset_t before;
        // A new thread inherits its creator's mask, so the signals are blocked around the creation
        // and the old mask is put back afterwards, even when creation fails.
        pthread_sigmask(SIG_BLOCK, &blocked, &before);
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: those there are, or this one, do the work.
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    waiting_.notify_one();
}

bool OrderedTasks::OldestDone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return !given_.empty() && given_.front()->state == State::kDone;
}

// At least one task must be given. The local pointer keeps the task alive after it leaves given_.
void OrderedTasks::PopOldest() {
    const std::shared_ptr<Task> oldest = given_.front();
    given_.pop_front();
    std::unique_lock<std::mutex> lock(mutex_);
    if (oldest->state == State::kWaiting) {
        // Threads take the oldest first, so a task not begun is the queue's first.
        queue_.erase(std::find(queue_.begin(), queue_.end(), oldest));
        // Leaving the queue under the lock keeps workers from taking the task as well. It is never
        // marked done, as nothing looks at it again.
        oldest->state = State::kRunning;
        lock.unlock();
        oldest->run();
        return;
    }
    finished_.wait(lock, [&] { return oldest->state == State::kDone; });
}

void OrderedTasks::RunFirstWaiting(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    task->state = State::kRunning;
    lock.unlock();
    task->run();
    lock.lock();
    task->state = State::kDone;
}

bool OrderedTasks::RunOneWaiting() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty()) {
        return false;
    }
    RunFirstWaiting(lock);
    return true;
}

void OrderedTasks::AwaitAll() {
    while (RunOneWaiting()) {
    }
    std::unique_lock<std::mutex> lock(mutex_);
    // The queue is empty by now, so what remains is running on workers, which signal finished_
    // after each task.
    finished_.wait(lock, [&] {
        return std::all_of(given_.begin(), given_.end(),
                           [](const auto& task) { return task->state == State::kDone; });
    });
}

void OrderedTasks::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        waiting_.wait(lock, [&] { return ending_ || !queue_.empty(); });
        // An empty queue here means ending_ is set; a worker leaves only once nothing waits.
        if (queue_.empty()) {
            return;
        }
        RunFirstWaiting(lock);
        finished_.notify_all();
    }
}

}  // namespace yx::posix
