// SPDX-License-Identifier: MIT
// EEPROM transfers on a worker thread: the proxies that carry boxes and status
// updates over to the UI thread, and the window that waits for its worker
// while it paints and shows what the worker reports.
#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>

#include "app/transfer_worker.h"
#include "device/chip_protocol.h"
#include "pages/control_ids.h"
#include "support/holding_sleeper.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

QThread* UiThread() { return qApp->thread(); }

// Boxes and dialogs recorded together with the thread that showed them.
class ThreadNotingServices : public RecordingServices {
public:
    Answer MessageBox(Owner owner, std::string_view text, Buttons buttons) override
    {
        threads.push_back(QThread::currentThread());
        return RecordingServices::MessageBox(owner, text, buttons);
    }
    std::optional<std::string> OpenFileDialog(Owner owner, std::string_view filter) override
    {
        threads.push_back(QThread::currentThread());
        return RecordingServices::OpenFileDialog(owner, filter);
    }

    std::vector<QThread*> threads;
};

class ThreadNotingStatus : public RecordingStatus {
public:
    void SetStatusText(std::string_view text) override
    {
        threads.push_back(QThread::currentThread());
        RecordingStatus::SetStatusText(text);
    }

    std::vector<QThread*> threads;
};

bool AllOn(const std::vector<QThread*>& threads, QThread* thread)
{
    return std::all_of(threads.begin(), threads.end(), [thread](QThread* t) { return t == thread; });
}

// --- the proxies -------------------------------------------------------------------

const OwnerWindow kSomePage;

TEST(UiThreadServices, AWorkersQuestionsAreAskedOnTheUiThreadAndAnswered)
{
    ThreadNotingServices target;
    QObject ui;
    UiThreadServices proxy(target, &ui);
    const std::vector<Answer> scripted = {Answer::No, Answer::Yes, Answer::Cancel};
    target.answers.assign(scripted.begin(), scripted.end());
    target.fileChoices = {std::string("/tmp/a.bin"), std::nullopt};

    std::vector<Answer> answers;
    std::vector<std::optional<std::string>> files;
    QThread* worker = nullptr;
    RunOnWorker([&] {
        worker = QThread::currentThread();
        answers.push_back(proxy.MessageBox(nullptr, "plain", Buttons::Ok));
        for (std::size_t i = 0; i < scripted.size(); ++i)
            answers.push_back(proxy.MessageBox(&kSomePage, "question " + std::to_string(i), Buttons::YesNoCancel));
        files.push_back(proxy.OpenFileDialog(nullptr, "bin file(*.bin)|*.bin||"));
        files.push_back(proxy.SaveFileDialog(nullptr, "hex file(*.hex)|*.hex||", ".hex"));
    });

    EXPECT_NE(worker, UiThread());
    EXPECT_TRUE(AllOn(target.threads, UiThread()));
    EXPECT_EQ(target.threads.size(), 6u);  // the save dialog goes through OpenFileDialog
    EXPECT_EQ(answers, (std::vector<Answer>{Answer::Ok, Answer::No, Answer::Yes, Answer::Cancel}));
    EXPECT_EQ(target.Texts(), (std::vector<std::string>{"plain", "question 0", "question 1", "question 2"}));
    EXPECT_EQ(target.boxes[0].owner, nullptr);
    EXPECT_EQ(target.boxes[2].owner, &kSomePage);
    EXPECT_EQ(target.boxes[3].buttons, Buttons::YesNoCancel);
    EXPECT_EQ(files, (std::vector<std::optional<std::string>>{std::string("/tmp/a.bin"), std::nullopt}));
    EXPECT_EQ(target.dialogFilters,
              (std::vector<std::string>{"bin file(*.bin)|*.bin||", "hex file(*.hex)|*.hex||"}));
}

// A dialog that opens at a place gets there from the worker whole.
TEST(UiThreadServices, ADialogsStartReachesTheUiThread)
{
    ThreadNotingServices target;
    QObject ui;
    UiThreadServices proxy(target, &ui);
    target.fileChoices = {std::string("/tmp/a.bin"), std::string("/tmp/b.hex")};
    const FileDialogStart open{"/tmp/images", "a.bin"}, save{"/tmp/out", "b.hex"};
    std::vector<std::optional<std::string>> files;
    RunOnWorker([&] {
        files.push_back(proxy.OpenFileDialogAt(nullptr, "bin file(*.bin)|*.bin||", open));
        files.push_back(proxy.SaveFileDialogAt(nullptr, "hex file(*.hex)|*.hex||", ".hex", save));
    });
    EXPECT_TRUE(AllOn(target.threads, UiThread()));
    EXPECT_EQ(target.threads.size(), 2u);
    EXPECT_EQ(files, (std::vector<std::optional<std::string>>{std::string("/tmp/a.bin"), std::string("/tmp/b.hex")}));
    ASSERT_EQ(target.dialogStarts.size(), 2u);
    EXPECT_EQ(target.dialogStarts[0].folder, open.folder);
    EXPECT_EQ(target.dialogStarts[0].name, open.name);
    EXPECT_EQ(target.dialogStarts[1].folder, save.folder);
    EXPECT_EQ(target.dialogStarts[1].name, save.name);
}

// Many updates, so that a lost or overtaken one would show.
TEST(UiThreadStatus, AWorkersUpdatesAllArriveInOrderBeforeItCountsAsDone)
{
    ThreadNotingStatus target;
    QObject ui;
    UiThreadStatus proxy(target, &ui);
    constexpr int kUpdates = 2000;
    RunOnWorker([&] {
        for (int i = 0; i < kUpdates; ++i) {
            proxy.SetStatusText("text " + std::to_string(i));
            proxy.SetProgress(i % 101);
        }
    });
    ASSERT_EQ(target.texts.size(), static_cast<std::size_t>(kUpdates));
    ASSERT_EQ(target.progress.size(), static_cast<std::size_t>(kUpdates));
    for (int i = 0; i < kUpdates; ++i) {
        ASSERT_EQ(target.texts[i], "text " + std::to_string(i));
        ASSERT_EQ(target.progress[i], i % 101);
    }
    EXPECT_TRUE(AllOn(target.threads, UiThread()));
}

// What Synchronize relies on: its boxes and texts on the UI thread come at
// once, with no event loop in between.
TEST(UiThreadProxies, OnTheUiThreadTheyCallStraightThrough)
{
    ThreadNotingServices services;
    ThreadNotingStatus status;
    QObject ui;
    UiThreadServices servicesProxy(services, &ui);
    UiThreadStatus statusProxy(status, &ui);
    services.answers = {Answer::Yes};
    EXPECT_EQ(servicesProxy.MessageBox(nullptr, "sure?", Buttons::YesNoCancel), Answer::Yes);
    statusProxy.SetStatusText("now");
    statusProxy.SetProgress(42);
    EXPECT_EQ(services.Texts(), std::vector<std::string>{"sure?"});
    EXPECT_EQ(status.texts, std::vector<std::string>{"now"});
    EXPECT_EQ(status.progress, std::vector<int>{42});
}

// --- the window ---------------------------------------------------------------------

// Counts the paint events of one window and its children.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget != nullptr && widget->window() == window_) {
            ++paints;
            if (onPaint)
                onPaint();
        }
        return false;
    }

    int paints = 0;
    std::function<void()> onPaint;

private:
    QWidget* window_;
};

class WorkerWindowTest : public DeviceWindowFixture {
protected:
    void SetUp() override
    {
        FillEeprom();
        sleeper = &holder;
    }

    void loadFromEeprom() { ChooseItem(Control<QComboBox>(ids::main::kLoadRom), 1); }

    bool ImageIsChips()
    {
        return std::equal(Image().begin(), Image().begin() + dlg->model().GetRomSize(), chip.Eeprom().begin());
    }

    HoldingSleeper holder;
};

// The worker is held in one of the protocol's pauses until the window has
// painted: had the load run on the UI thread, nothing would paint until it
// ended. What the window shows then is the worker's latest progress.
TEST_F(WorkerWindowTest, TheLoadRunsOffTheUiThreadWhileTheWindowPaintsAndFollowsIt)
{
    Start();
    backend.Attach(chip, kPid, kVid);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    PaintCounter counter(dlg.get());
    auto* bar = dlg->findChild<QProgressBar*>();
    QString textAtHold;
    int barAtHold = -1;
    int paintsAtHold = -1;
    holder.HoldAt(40, [&] {
        textAtHold = dlg->statusText();
        barAtHold = bar->isVisible() ? bar->value() : -1;
        paintsAtHold = counter.paints;
        counter.onPaint = [&] {
            counter.onPaint = nullptr;
            holder.Release();
        };
        dlg->update();
    });
    loadFromEeprom();

    ASSERT_TRUE(holder.ReleasedByTest()) << "the window did not paint while the worker paused";
    EXPECT_GT(counter.paints, paintsAtHold);
    const std::vector<QThread*> threads = holder.Threads();
    ASSERT_FALSE(threads.empty());
    EXPECT_NE(threads.front(), UiThread());
    EXPECT_TRUE(AllOn(threads, threads.front()));
    EXPECT_GT(barAtHold, 0);
    EXPECT_EQ(textAtHold, QString("Load data from EEPROM......%1%").arg(barAtHold));
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM success");
    EXPECT_TRUE(ImageIsChips());
    EXPECT_FALSE(dlg->inTransfer());
}

// The link's register cache is one for both threads: after the worker moved
// the chip's selected register, a Synchronize read on the UI thread must
// select its register again, not read whatever the transfer left selected.
TEST_F(WorkerWindowTest, AfterATransferTheUiThreadsRegisterAccessesStillHitTheirRegister)
{
    Start();
    backend.Attach(chip, kPid, kVid);
    constexpr std::uint16_t kEqRegister = chip::kEqFirstRegister;
    chip.SetRegister(kEqRegister, 0x5A);
    std::unique_ptr<HidDevice> device = dlg->Link().OpenDevice(kPid, kVid);
    ASSERT_NE(device, nullptr);
    std::uint8_t value = 0;
    ASSERT_EQ(dlg->Link().ReadRegister(*device, kEqRegister, value), 0);
    ASSERT_EQ(value, 0x5A);
    loadFromEeprom();
    ASSERT_EQ(dlg->statusText(), "Loading data from EEPROM success");
    ASSERT_NE(chip.Register(chip::kDataHighRegister), 0x5A);
    value = 0;
    ASSERT_EQ(dlg->Link().ReadRegister(*device, kEqRegister, value), 0);
    EXPECT_EQ(value, 0x5A);
}

// The link is the worker's while a transfer runs. The UI thread goes on
// painting, and a Synchronize page's bars pass their values on after every
// paint: with the window's input held off, those passes repeat what the chip
// has got and must stay off the wire.
TEST_F(WorkerWindowTest, RepaintsOfASynchronizingPageSendNothingDuringATransfer)
{
    using namespace ids::eq_gain;
    Start();
    backend.Attach(chip, kPid, kVid);
    dlg->show();
    dlg->pageHost().selectPage(kEqGainPage);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    auto* sync = PageControl<QAbstractButton>(kEqGainPage, kSynchronize);
    sync->click();
    ASSERT_TRUE(sync->isChecked());
    ASSERT_TRUE(services.boxes.empty());
    long reportsAtHold = -1;
    long reportsAfterRepaint = -1;
    holder.HoldAt(40, [&] {
        reportsAtHold = chip.ReportCount();  // the worker waits: the chip is still
        for (int k = 0; k < 5; ++k)
            PageControl(kEqGainPage, kGain0 + k)->repaint();
        QCoreApplication::processEvents();  // the bars' passes after their paint
        reportsAfterRepaint = chip.ReportCount();
        holder.Release();
    });
    loadFromEeprom();
    ASSERT_TRUE(holder.ReleasedByTest());
    EXPECT_EQ(reportsAfterRepaint, reportsAtHold);
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM success");
    EXPECT_TRUE(sync->isChecked());
}

// A box the link shows mid-transfer: a real box, owned by the window, shown
// by the UI thread while the worker waits for it to be answered.
class QtBoxWindowTest : public WorkerWindowTest {
protected:
    void StartWithQtBoxes()
    {
        WriteFile("pelmora.ini", "[SETTING]\nI2CTypeIndex=1\n");
        MainWindowOptions options;
        options.sleeper = sleeper;
        options.backend = &backend;
        options.settingsPath = Path("pelmora.ini");
        dlg = std::make_unique<MainWindow>(options);
    }

    // Clicks OK on the first message box that comes up, after `look`. The
    // window's input is held off meanwhile; the box's must not be.
    void AnswerTheBox(const std::function<void(QMessageBox&)>& look)
    {
        poll_.setInterval(0);
        QObject::connect(&poll_, &QTimer::timeout, [this, look] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            poll_.stop();
            ++boxesAnswered;
            look(*box);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            if (box->isVisible()) {
                clickDropped = true;
                box->hide();  // ends its event loop, so that a failing test ends
            }
        });
        poll_.start();
    }

    int boxesAnswered = 0;
    bool clickDropped = false;

private:
    QTimer poll_;
};

TEST_F(QtBoxWindowTest, TheWorkerWaitsForTheAnswerToItsBox)
{
    StartWithQtBoxes();
    std::atomic<bool> pastTheBox = false;
    bool workerWaited = false;
    QWidget* boxParent = nullptr;
    QString boxText;
    AnswerTheBox([&](QMessageBox& box) {
        workerWaited = !pastTheBox;
        boxParent = box.parentWidget();
        boxText = box.text();
    });
    QThread* worker = nullptr;
    dlg->runTransfer([&](ChipLink& link) {
        worker = QThread::currentThread();
        link.ShowHidError("HidD_GetInputReport", 5);
        pastTheBox = true;
    });
    EXPECT_EQ(boxesAnswered, 1);
    EXPECT_FALSE(clickDropped);
    EXPECT_NE(worker, UiThread());
    EXPECT_TRUE(workerWaited);
    EXPECT_TRUE(pastTheBox);
    EXPECT_EQ(boxParent, dlg.get());
    EXPECT_EQ(boxText, "HidD_GetInputReport Failed! \nError code: 0x00000005");
}

// A chip that stays busy: the time-out box comes up during the load, the
// window is still in the transfer, and the failure text follows the answer.
TEST_F(QtBoxWindowTest, ABusyChipsBoxComesUpDuringTheLoadAndTheImageStays)
{
    StartWithQtBoxes();
    backend.Attach(chip, kPid, kVid);
    chip.StayBusyFromStatusRead(0);
    const RomImageBytes before = Image();
    bool inTransfer = false;
    QString statusAtBox;
    QString boxText;
    AnswerTheBox([&](QMessageBox& box) {
        inTransfer = dlg->inTransfer();
        statusAtBox = dlg->statusText();
        boxText = box.text();
    });
    loadFromEeprom();
    EXPECT_EQ(boxesAnswered, 1);
    EXPECT_FALSE(clickDropped);
    EXPECT_EQ(boxText, "I2C device is busy(timeout)!");
    EXPECT_TRUE(inTransfer);
    EXPECT_EQ(statusAtBox, "Loading data from EEPROM!");
    EXPECT_EQ(dlg->statusText(), "Loading data from EEPROM fail!(3)");
    EXPECT_EQ(Image(), before);
    EXPECT_FALSE(holder.Threads().empty());
    EXPECT_FALSE(AllOn(holder.Threads(), UiThread()));
}

}  // namespace
