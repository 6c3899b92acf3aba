#pragma once
// The owner of the batch threads: one thread per batch, and at shutdown a wait for every one,
// so the session state is released only once no batch can touch it.

#include "app/batch_observer.h"
#include "app/batch_plan.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yejian::app {

class BatchRunner {
public:
    BatchRunner() = default;
    ~BatchRunner();
    BatchRunner(const BatchRunner&) = delete;
    BatchRunner& operator=(const BatchRunner&) = delete;

    // A new thread runs the plan with `session_cookies`, reporting to `observer`, and this
    // returns at once. The thread holds a sleep inhibitor lock while the batch runs (see
    // sleep_inhibitor.h). `session_cookies` must outlive the thread (join_all() waits for it).
    void start(BatchPlan plan, std::string& session_cookies, std::shared_ptr<BatchObserver> observer);
    // A new thread runs `work`, and this returns at once: the work that prepares a batch or
    // its rows, kept off the GUI thread. Joined like a batch's thread.
    void run(std::function<void()> work);

    // Waits for every worker to end. Called once the shutdown has begun, so a worker in a
    // pause, a request or a control request ends promptly.
    void join_all();

    // Workers that have not ended yet.
    int running() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void join_ended();

    mutable std::mutex mutex_;
    std::vector<Worker> workers_;
};

// The program's runner: the Upload window starts batches on it, the start routine joins it.
BatchRunner& batch_runner();

} // namespace yejian::app
