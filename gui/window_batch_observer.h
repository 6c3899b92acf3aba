#pragma once
// The Upload window as an observer of its batch. The batch reports on its own thread; every
// report is copied into a value and handed to the GUI thread, where the window shows it: the
// row's mark and tooltip, the waiting for the network, and at the end the window back to Idle
// and the box that ends the batch. A window closed meanwhile, or a program that is ending,
// gets nothing.

#include "app/batch_observer.h"

#include <QPointer>

namespace yejian::gui {

class UploadWindow;

class WindowBatchObserver final : public app::BatchObserver {
public:
    // Made on the GUI thread.
    explicit WindowBatchObserver(UploadWindow& window);

    void row_started(std::size_t index, const app::BatchRow& row) override;
    void waiting_for_network(std::size_t index, const app::BatchRow& row, const app::NetworkWait& wait) override;
    void row_finished(std::size_t index, const app::BatchRow& row, const app::RowOutcome& outcome) override;
    void batch_ended(app::BatchEnd how) override;

private:
    // Runs `show` on the GUI thread with the window, if it is still there then.
    template <class Show>
    void on_gui_thread(Show show);

    // Read on the GUI thread only (the pointer is copied here, on the GUI thread, once).
    QPointer<UploadWindow> window_;
};

} // namespace yejian::gui
