#include "gui/window_batch_observer.h"

#include "platform/qt/gui_requests.h"

#include <QCoreApplication>

namespace yejian::gui {

WindowBatchObserver::WindowBatchObserver(QObject& window, BatchView& view) : window_(&window), view_(&view) {}

template <class Show>
void WindowBatchObserver::on_gui_thread(Show show)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The application object lives as long as the session; the window may not, so it is looked
    // at only once the job runs on the GUI thread.
    QMetaObject::invokeMethod(
        application,
        [window = window_, view = view_, show = std::move(show)] {
            if (window && !platform::gui_shutdown_started())
                show(*view);
        },
        Qt::QueuedConnection);
}

void WindowBatchObserver::row_started(std::size_t, const app::BatchRow& row)
{
    on_gui_thread([position = row.position](BatchView& view) { view.show_row_started(position); });
}

void WindowBatchObserver::waiting_for_network(std::size_t, const app::BatchRow& row, const app::NetworkWait& wait)
{
    on_gui_thread([position = row.position, wait](BatchView& view) { view.show_network_wait(position, wait); });
}

void WindowBatchObserver::row_finished(std::size_t, const app::BatchRow& row, const app::RowOutcome& outcome)
{
    on_gui_thread([position = row.position, outcome](BatchView& view) { view.show_row_finished(position, outcome); });
}

void WindowBatchObserver::batch_ended(app::BatchEnd how)
{
    on_gui_thread([how](BatchView& view) { view.show_batch_ended(how); });
}

} // namespace yejian::gui
