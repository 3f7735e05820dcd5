// SPDX-License-Identifier: MIT
// Takes the README's screenshots: the main window on each of its six pages
// over an image with content, the dump explaining a byte, the context menu
// with its undo entries, and the four dialogs of the AGC/IR Option page.
// Usage: pelmora-screenshots OUTPUT_FOLDER [LOCALE] (run it on a desktop-like
// platform, e.g. under xvfb-run, so that fonts and style are those a user
// sees). With a LOCALE such as zh_CN the window speaks its language, as at
// start-up, and only the pages are taken, named e.g. page_generic_zh_CN.png.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>
#include <QEventLoop>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <optional>

#include "app/page_host.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "pages/dump_view.h"
#include "pages/show_write_rom_page.h"
#include "image/defaults.h"
#include "pages/control_ids.h"
#include "sim/simulated_hid_backend.h"
#include "support/find_control.h"
#include "widgets/controls.h"

using namespace pelmora;

namespace {

constexpr int kType24C16 = 3;

// An I2C bank writing `count` registers of a codec at `slave`.
I2cInitBank CodecBank(std::uint8_t slave, int count, std::uint8_t base)
{
    I2cInitBank bank = DefaultI2cInitBank;
    for (int i = 0; i < count; ++i) {
        bank[2 * i] = static_cast<std::uint8_t>(base + i);
        bank[2 * i + 1] = static_cast<std::uint8_t>(0x10 * i + 0x05);
    }
    bank[31] = slave;
    return bank;
}

EqBank BankWithGains(std::array<std::uint16_t, 5> gains)
{
    EqBank bank = DefaultEqBank;
    bank.Gain = gains;
    return bank;
}

// The image a user has after a few edits, made with the model's own steps:
// two I2C banks (the first brings the AGC/IR bank along) and two EQ banks,
// each a step of the undo history.
bool BuildDemoImage(MainWindow& dlg)
{
    ImageModel& model = dlg.model();
    const auto step = [&dlg](int result) {
        dlg.history().flush();
        return result == 0;
    };
    bool ok = step(model.AddI2cBank(&dlg, CodecBank(0x1A, 4, 0x20))) &&
              step(model.AddI2cBank(&dlg, CodecBank(0x34, 6, 0x02)));
    if (ok && !model.AgcIrBankPresent())
        ok = step(model.AddAgcIrBankFromBox(&dlg));
    ok = ok && step(model.AddEqSlot(&dlg, BankWithGains({0x600, 0x500, 0x400, 0x480, 0x700}))) &&
         step(model.AddEqSlot(&dlg, BankWithGains({0x300, 0x380, 0x400, 0x500, 0x5C0})));
    dlg.refreshPages();
    dlg.history().flush();
    if (!ok)
        return false;
    // An edit as a user makes it, the step on top of the history: the USB
    // product ID typed into the Generic page.
    findControl<QLineEdit>(dlg.pageHost().page(kGenericPage), ids::generic::kPid)->setText("1620");
    dlg.history().flush();
    return true;
}

// Lets what is posted (layouts, polish, paints) run before a grab.
void Settle(int milliseconds = 0)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Appended to every file name: "" or "_zh_CN".
QString gSuffix;

bool Save(QWidget* widget, const QDir& out, const char* name)
{
    const QString path = out.filePath(QString(name) + gSuffix + ".png");
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// Clicks `button` (which opens a modal dialog and waits in it); once the
// dialog has laid itself out and painted, it is grabbed and cancelled.
bool ShootDialog(QAbstractButton* button, const QDir& out, const char* name)
{
    if (button == nullptr || !button->isEnabled()) {
        std::printf("FAILED %s: its button is missing or disabled\n", name);
        return false;
    }
    bool saved = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        Settle();
        saved = Save(dialog, out, name);
        dialog->close();
    });
    button->click();
    return saved;
}

// What the screen shows over the window's area, grown by `margin` to the
// right and below (where tooltips and menus open). Boxes of their own, like
// a tooltip, are only on the screen, not in the window's own grab.
bool SaveScreenArea(QWidget& window, const QDir& out, const char* name, int margin)
{
    const QRect area = window.frameGeometry().adjusted(0, 0, margin, margin);
    QScreen* screen = window.screen();
    QPixmap shot = screen ? screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()) : QPixmap();
    if (shot.isNull())
        shot = window.grab();  // a platform without a screen to grab
    const QString path = out.filePath(QString(name) + gSuffix + ".png");
    const bool saved = shot.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

// The point of the dump's viewport that shows the byte at `offset`.
std::optional<QPoint> PointOfByte(DumpView& dump, unsigned offset)
{
    const QSize size = dump.viewport()->size();
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); x += 2)
            if (dump.byteAt(QPoint(x, y)) == offset)
                return QPoint(x + 3, y + 3);
    return std::nullopt;
}

// The Show/Write ROM page with the demo's changes highlighted and the
// tooltip of the USB vendor ID's first byte.
bool ShootExplainedDump(MainWindow& dlg, const QDir& out)
{
    dlg.showPage(kWriteRomPage);
    Settle();
    auto* page = static_cast<ShowWriteRomPage*>(dlg.pageHost().page(kWriteRomPage));
    auto* dump = page->findChild<DumpView*>();
    if (dump == nullptr)
        return false;
    for (unsigned offset = 0; offset < 64; ++offset) {
        const QString text = page->explainByte(offset);
        if (!text.contains("UsbVid"))
            continue;
        const auto point = PointOfByte(*dump, offset);
        if (!point)
            return false;
        QToolTip::showText(dump->viewport()->mapToGlobal(*point), text, dump->viewport());
        Settle();
        const bool saved = SaveScreenArea(dlg, out, "dump_explained", 0);
        QToolTip::hideText();
        Settle(600);  // a tooltip fades out
        return saved;
    }
    return false;
}

// The window's context menu with its undo and redo entries.
bool ShootUndoMenu(MainWindow& dlg, const QDir& out)
{
    QMenu menu(&dlg);
    menu.addActions(dlg.actions());
    menu.popup(dlg.mapToGlobal(QPoint(dlg.width() / 3, dlg.height() / 3)));
    Settle();
    const bool saved = SaveScreenArea(dlg, out, "undo_menu", 0);
    menu.close();
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [LOCALE]\n", argv[0]);
        return 2;
    }
    const bool translated = argc == 3;
    if (translated) {
        const QLocale locale(QString::fromLocal8Bit(argv[2]));
        if (!InstallTranslations(application, locale)) {
            std::fprintf(stderr, "no translation for %s\n", argv[2]);
            return 1;
        }
        gSuffix = "_" + locale.name();
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // A settings file of our own (a 24C16) and a simulated HID backend: the
    // pictures never depend on the machine's settings or its devices.
    QTemporaryDir folder;
    const std::string settings = folder.filePath("pelmora.ini").toStdString();
    std::ofstream(settings) << "[SETTING]\nI2CTypeIndex=" << kType24C16 << "\n";
    SimulatedHidBackend backend;
    MainWindowOptions options;
    options.backend = &backend;
    options.settingsPath = settings;
    MainWindow dlg(options);
    dlg.show();
    if (!BuildDemoImage(dlg)) {
        std::fprintf(stderr, "the demo image could not be built\n");
        return 1;
    }

    struct Shot {
        int page;
        const char* name;
    };
    const Shot pages[] = {{kGenericPage, "page_generic"},         {kEqGainPage, "page_eq_gain"},
                          {kI2cInitialPage, "page_i2c_initial"},  {kAgcIrOptionPage, "page_agc_ir_option"},
                          {kThreeDOptionPage, "page_3d_option"},  {kWriteRomPage, "page_show_write_rom"}};
    bool ok = true;
    for (const Shot& shot : pages) {
        dlg.showPage(shot.page);
        Settle();
        ok = Save(&dlg, out, shot.name) && ok;
    }
    if (translated)
        return ok ? 0 : 1;
    ok = ShootExplainedDump(dlg, out) && ok;
    ok = ShootUndoMenu(dlg, out) && ok;

    using namespace ids::agc_ir;
    QWidget* agcIr = dlg.pageHost().page(kAgcIrOptionPage);
    dlg.showPage(kAgcIrOptionPage);
    ok = ShootDialog(findControl<QAbstractButton>(agcIr, kAgcSetting), out, "dialog_agc_setting") && ok;
    const struct {
        int mode;
        int key;
        const char* name;
    } keyDialogs[] = {{kMode0, k24Key, "dialog_ir_24_key"}, {kMode1, k16Key, "dialog_ir_16_key"},
                      {kMode3, k8Key, "dialog_ir_8_key"}};
    for (const auto& d : keyDialogs) {
        // Only the key codes of the chosen IR mode can be edited.
        findControl<QAbstractButton>(agcIr, d.mode)->click();
        ok = ShootDialog(findControl<QAbstractButton>(agcIr, d.key), out, d.name) && ok;
    }
    return ok ? 0 : 1;
}
