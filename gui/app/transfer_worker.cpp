// SPDX-License-Identifier: MIT
#include "app/transfer_worker.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <memory>
#include <string>

namespace pelmora {

namespace {

bool OnThreadOf(const QObject* object) { return QThread::currentThread() == object->thread(); }

// Runs `call` on the thread of `ui` and hands back its result; the caller
// waits. On that thread itself it is a plain call (a blocking queued call to
// one's own thread would never return).
template <typename Call>
auto CallOn(QObject* ui, Call call) -> decltype(call())
{
    if (OnThreadOf(ui))
        return call();
    decltype(call()) result{};
    QMetaObject::invokeMethod(ui, call, Qt::BlockingQueuedConnection, &result);
    return result;
}

// Runs `update` on the thread of `ui` later, or at once when already there.
template <typename Update>
void PostTo(QObject* ui, Update update)
{
    if (OnThreadOf(ui))
        update();
    else
        QMetaObject::invokeMethod(ui, std::move(update), Qt::QueuedConnection);
}

}  // namespace

// The worker waits in the call, so the texts it passes stay alive until the
// UI thread has used them.
Answer UiThreadServices::MessageBox(Owner owner, std::string_view text, Buttons buttons)
{
    return CallOn(ui_, [&] { return target_.MessageBox(owner, text, buttons); });
}

std::optional<std::string> UiThreadServices::OpenFileDialog(Owner owner, std::string_view filter)
{
    return CallOn(ui_, [&] { return target_.OpenFileDialog(owner, filter); });
}

std::optional<std::string> UiThreadServices::SaveFileDialog(Owner owner, std::string_view filter,
                                                             std::string_view defaultExtension)
{
    return CallOn(ui_, [&] { return target_.SaveFileDialog(owner, filter, defaultExtension); });
}

std::optional<std::string> UiThreadServices::OpenFileDialogAt(Owner owner, std::string_view filter,
                                                              const FileDialogStart& start)
{
    return CallOn(ui_, [&] { return target_.OpenFileDialogAt(owner, filter, start); });
}

std::optional<std::string> UiThreadServices::SaveFileDialogAt(Owner owner, std::string_view filter,
                                                              std::string_view defaultExtension,
                                                              const FileDialogStart& start)
{
    return CallOn(ui_, [&] { return target_.SaveFileDialogAt(owner, filter, defaultExtension, start); });
}

// The worker goes on at once: the posted update carries its own copy.
void UiThreadStatus::SetStatusText(std::string_view text)
{
    PostTo(ui_, [this, copy = std::string(text)] { target_.SetStatusText(copy); });
}

void UiThreadStatus::SetProgress(int percent)
{
    PostTo(ui_, [this, percent] { target_.SetProgress(percent); });
}

// The end of the job is posted behind the job's own updates, so the loop
// stops only once they have all been shown.
void RunOnWorker(const std::function<void()>& job)
{
    QEventLoop loop;
    const std::unique_ptr<QThread> worker(QThread::create(job));
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    loop.exec();
    worker->wait();
}

}  // namespace pelmora
