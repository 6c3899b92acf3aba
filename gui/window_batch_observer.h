#pragma once
// The Upload window as an observer of its batch. The batch reports on its own thread; every
// report is copied into a value and handed to the GUI thread, where the window shows it: the
// row's mark and tooltip, the waiting for the network, and at the end the window back to Idle
// and the box that ends the batch. A window closed meanwhile, or a program that is ending,
// gets nothing.

#include "app/batch_observer.h"

#include <QObject>
#include <QPointer>

namespace yejian::gui {

// What a window shows of its batch, on the GUI thread: the row's mark and tooltip, the wait
// for the network, the end. The Upload window is one.
class BatchView {
public:
    virtual void show_row_started(int position) = 0;
    virtual void show_network_wait(int position, const app::NetworkWait& wait) = 0;
    virtual void show_row_finished(int position, const app::RowOutcome& outcome) = 0;
    virtual void show_batch_ended(app::BatchEnd how) = 0;

protected:
    ~BatchView() = default;
};

class WindowBatchObserver final : public app::BatchObserver {
public:
    // Made on the GUI thread. `view` is shown on for as long as `window` exists; `window` is
    // the QObject that `view` is (the Upload window passes itself twice).
    WindowBatchObserver(QObject& window, BatchView& view);

    void row_started(std::size_t index, const app::BatchRow& row) override;
    void waiting_for_network(std::size_t index, const app::BatchRow& row, const app::NetworkWait& wait) override;
    void row_finished(std::size_t index, const app::BatchRow& row, const app::RowOutcome& outcome) override;
    void batch_ended(app::BatchEnd how) override;

private:
    // Runs `show` on the GUI thread with the window, if it is still there then.
    template <class Show>
    void on_gui_thread(Show show);

    // Read on the GUI thread only (the pointer is copied here, on the GUI thread, once).
    QPointer<QObject> window_;
    BatchView* view_;
};

} // namespace yejian::gui
