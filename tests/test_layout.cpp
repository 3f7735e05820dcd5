// SPDX-License-Identifier: MIT
// Every page and dialog of the window, offscreen, in English and in Chinese:
// no text is cut off by its control and no control lies outside its window.
// The window keeps its fixed size and its fonts; a longer translation must
// fit in the room the layout gives it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTranslator>

#include "app/about_dialog.h"
#include "app/translations.h"
#include "image/track_scales.h"
#include "pages/agc_setting_dialog.h"
#include "pages/control_ids.h"
#include "pages/ir_keys_dialog.h"
#include "support/modal_driver.h"
#include "support/window_fixture.h"
#include "widgets/controls.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A widget and every ancestor up to `top` are shown.
bool ShownIn(const QWidget* widget, const QWidget* top)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->isHidden())
            return false;
        if (w == top)
            return true;
    }
    return false;
}

// Content that scrolls (the dump's lines, a list's items) may lie beyond
// the window: its viewport clips it.
bool InsideScrolledContent(const QWidget* widget, const QWidget* top)
{
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != top; w = w->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget()); area && area->viewport() == w)
            return true;
    return false;
}

QString Describe(const QWidget* widget)
{
    const QVariant id = widget->property("controlId");
    return QString("%1 %2 \"%3\"")
        .arg(widget->metaObject()->className(), id.isValid() ? QString::number(id.toInt()) : QString("-"),
             widget->property("text").toString().left(40));
}

// The width a label's text needs: its widest line.
int TextWidth(const QLabel* label)
{
    int width = 0;
    for (const QString& line : label->text().split('\n'))
        width = std::max(width, label->fontMetrics().horizontalAdvance(line));
    return width;
}

// Whether a control shows all of its text. A plain label's text is measured
// with its font against the room inside its margins; a button's needs its
// size hint (indicator, bevel and text).
QStringList ClippedTexts(const QWidget* top)
{
    QStringList clipped;
    for (const QLabel* label : top->findChildren<QLabel*>()) {
        if (!ShownIn(label, top) || label->text().isEmpty() || InsideScrolledContent(label, top))
            continue;
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * std::max(0, label->indent());
        if (label->wordWrap() || Qt::mightBeRichText(label->text())) {
            if (label->heightForWidth(label->width()) > label->height() || label->minimumSizeHint().width() > label->width())
                clipped << Describe(label);
        } else if (TextWidth(label) > room) {
            clipped << QString("%1: %2 > %3").arg(Describe(label)).arg(TextWidth(label)).arg(room);
        }
    }
    for (const QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
        if (!ShownIn(button, top) || button->text().isEmpty() || InsideScrolledContent(button, top))
            continue;
        if (button->sizeHint().width() > button->width())
            clipped << QString("%1: %2 > %3").arg(Describe(button)).arg(button->sizeHint().width()).arg(button->width());
    }
    // A combo shows its longest entry; a tab strip all its tabs unscrolled.
    for (const QComboBox* combo : top->findChildren<QComboBox*>()) {
        if (ShownIn(combo, top) && combo->count() > 0 && combo->sizeHint().width() > combo->width())
            clipped << QString("%1: %2 > %3").arg(Describe(combo)).arg(combo->sizeHint().width()).arg(combo->width());
    }
    for (const QTabBar* tabs : top->findChildren<QTabBar*>()) {
        if (ShownIn(tabs, top) && tabs->sizeHint().width() > tabs->width())
            clipped << QString("QTabBar: %1 > %2").arg(tabs->sizeHint().width()).arg(tabs->width());
    }
    for (const QGroupBox* group : top->findChildren<QGroupBox*>()) {
        if (!ShownIn(group, top) || group->title().isEmpty())
            continue;
        if (group->fontMetrics().horizontalAdvance(group->title()) + 16 > group->width())
            clipped << "QGroupBox \"" + group->title() + "\"";
    }
    return clipped;
}

QStringList OutsideTheWindow(const QWidget* top)
{
    QStringList outside;
    const QRect window = top->rect();
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        if (!ShownIn(widget, top) || InsideScrolledContent(widget, top) || widget->isWindow())
            continue;
        const QRect where(widget->mapTo(top, QPoint(0, 0)), widget->size());
        if (!window.contains(where))
            outside << QString("%1 at (%2,%3 %4x%5) in %6x%7")
                           .arg(Describe(widget))
                           .arg(where.x())
                           .arg(where.y())
                           .arg(where.width())
                           .arg(where.height())
                           .arg(window.width())
                           .arg(window.height());
    }
    return outside;
}

void ExpectLaidOut(const QWidget* top, const QString& what)
{
    EXPECT_EQ(ClippedTexts(top), QStringList()) << what.toStdString() << ": texts cut off";
    EXPECT_EQ(OutsideTheWindow(top), QStringList()) << what.toStdString() << ": outside the window";
}

// The check itself finds each kind of fault it looks for.
TEST(LayoutCheck, FindsCutTextsAndControlsOutsideTheWindow)
{
    QWidget window;
    window.resize(200, 100);
    const QString longText = "A caption much wider than its control";
    auto* label = new QLabel(longText, &window);
    label->setGeometry(0, 0, 40, 20);
    auto* box = new QCheckBox(longText, &window);
    box->setGeometry(0, 20, 40, 20);
    auto* group = new QGroupBox(longText, &window);
    group->setGeometry(0, 40, 40, 20);
    auto* combo = new QComboBox(&window);
    combo->addItems({"ok", longText});
    combo->setGeometry(100, 0, 60, 20);
    auto* fits = new QLabel("ok", &window);
    fits->setGeometry(0, 60, 100, 20);
    auto* away = new QPushButton("ok", &window);
    away->setGeometry(150, 80, 100, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QStringList clipped = ClippedTexts(&window);
    const QStringList kinds = {"QLabel", "QCheckBox", "QComboBox", "QGroupBox"};
    ASSERT_EQ(clipped.size(), kinds.size()) << clipped.join('\n').toStdString();
    for (int i = 0; i < kinds.size(); ++i)
        EXPECT_TRUE(clipped[i].startsWith(kinds[i])) << clipped[i].toStdString();
    const QStringList outside = OutsideTheWindow(&window);
    ASSERT_EQ(outside.size(), 1) << outside.join('\n').toStdString();
    EXPECT_TRUE(outside[0].startsWith("QPushButton")) << outside[0].toStdString();

    // Hidden controls are not on the screen to be cut.
    label->hide();
    away->hide();
    EXPECT_EQ(ClippedTexts(&window).size(), kinds.size() - 1);
    EXPECT_TRUE(OutsideTheWindow(&window).isEmpty());
}

enum class Language { English, Chinese };

void PrintTo(Language language, std::ostream* os) { *os << (language == Language::English ? "English" : "Chinese"); }

class LayoutTest : public WindowFixture, public ::testing::WithParamInterface<Language> {
protected:
    void SetUp() override
    {
        if (GetParam() == Language::Chinese)
            ASSERT_TRUE(InstallTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
        Start();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }
    void TearDown() override
    {
        dlg.reset();
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // The page on top, laid out and painted.
    void Show(int page)
    {
        dlg->pageHost().selectPage(page);
        QApplication::processEvents();
    }

    // Opens a dialog from its page button and checks it while it shows.
    template <typename Dialog>
    void CheckDialog(int button, const QString& what)
    {
        Show(kAgcIrOptionPage);
        const ModalRun run = DriveModal<Dialog>(
            [&] { PageControl<QPushButton>(kAgcIrOptionPage, button)->click(); },
            [&](Dialog& d) {
                QApplication::processEvents();
                ExpectLaidOut(&d, what);
            });
        EXPECT_TRUE(run.found) << what.toStdString();
    }
};

TEST_P(LayoutTest, EveryPageFitsItsTextsInsideTheWindow)
{
    const QSize fixed = dlg->size();
    for (int page = 0; page < PageHost::kPageCount; ++page) {
        Show(page);
        ExpectLaidOut(dlg.get(), QString("page %1").arg(page));
    }
    // The pages again with a bank in each list: the bank's controls shown.
    Show(kI2cInitialPage);
    PageControl<QPushButton>(kI2cInitialPage, ids::i2c_initial::kAdd)->click();
    Show(kEqGainPage);
    PageControl<QPushButton>(kEqGainPage, ids::eq_gain::kAdd)->click();
    Show(kAgcIrOptionPage);
    ASSERT_TRUE(dlg->model().AgcIrBankPresent());  // the first I2C bank brings it along
    for (int page = 0; page < PageHost::kPageCount; ++page) {
        Show(page);
        ExpectLaidOut(dlg.get(), QString("page %1 with banks").arg(page));
    }
    // The widest readouts the EQ and 3D bars give.
    Show(kEqGainPage);
    for (int k = 0; k < 5; ++k)
        PageControl<TrackBar>(kEqGainPage, ids::eq_gain::kGain0 + k)->setValue(k % 2 == 0 ? kGainBarMax - 1 : 0);
    QApplication::processEvents();
    ExpectLaidOut(dlg.get(), "EQ Gain, widest readouts");
    EXPECT_EQ(dlg->size(), fixed) << "the window keeps its size";
}

TEST_P(LayoutTest, EveryDialogFitsItsTextsInsideItself)
{
    Show(kAgcIrOptionPage);
    PageControl<QCheckBox>(kAgcIrOptionPage, ids::agc_ir::kBankExisted)->click();
    ASSERT_TRUE(dlg->model().AgcIrBankPresent());
    CheckDialog<AgcSettingDialog>(ids::agc_ir::kAgcSetting, "AGC Setting");
    const std::pair<int, int> families[] = {{ids::agc_ir::kMode0, ids::agc_ir::k24Key},
                                            {ids::agc_ir::kMode1, ids::agc_ir::k16Key},
                                            {ids::agc_ir::kMode3, ids::agc_ir::k8Key}};
    for (const auto& [radio, button] : families) {
        PageControl<QRadioButton>(kAgcIrOptionPage, radio)->click();
        CheckDialog<IrKeysDialog>(button, QString("IR keys %1").arg(button));
    }
    AboutDialog about(dlg.get());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    ExpectLaidOut(&about, "About");
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, ::testing::Values(Language::English, Language::Chinese),
                         [](const auto& info) { return info.param == Language::English ? "English" : "Chinese"; });

}  // namespace
