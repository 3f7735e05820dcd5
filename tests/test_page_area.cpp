// SPDX-License-Identifier: MIT
// The window's start with the page area's size cached: only the first page
// is built before the window shows, the others right after its first paint
// (or when one is asked for), and the result is the window an eager start
// gives: the same size, the same pages showing the same image.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "app/page_area_cache.h"
#include "support/window_fixture.h"

using namespace pelmora;
using namespace pelmora::test;

namespace {

// What every control of every page shows, in the order the pages made them.
QStringList Shown(PageHost& host)
{
    // Asking the host for a page can build the late ones, so take this list after checking how
    // many exist. A checked but disabled button with the text Mute on page 0 gives "0/", its class
    // name, then "Mute [x] off".
    QStringList shown;
    for (int i = 0; i < PageHost::kPageCount; ++i) {
        for (QWidget* w : host.page(i)->findChildren<QWidget*>()) {
            QString state = QString("%1/%2 ").arg(i).arg(w->metaObject()->className());
            // A widget that matches no branch still adds its page number and class name, so a
            // missing or reordered control shows up in the comparison too.
            if (auto* edit = qobject_cast<QLineEdit*>(w))
                state += edit->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                state += button->text() + (button->isChecked() ? " [x]" : " [ ]") + (button->isEnabled() ? "" : " off");
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                state += QString("%1 of %2").arg(combo->currentIndex()).arg(combo->count());
            else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
                state += QString::number(slider->value());
            else if (auto* label = qobject_cast<QLabel*>(w))
                state += label->text();
            else if (auto* list = qobject_cast<QListWidget*>(w))
                for (int row = 0; row < list->count(); ++row)
                    state += list->item(row)->text() + "|";
            else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
                state += text->toPlainText();
            shown << state;
        }
    }
    return shown;
}

// Counts the page objects below the window without asking the host for one, as that request would
// build pages and change the number.
int PagesMade(const MainWindow& dlg) { return static_cast<int>(dlg.findChildren<TabPage*>().size()); }

class PageAreaTest : public WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The path is set but no window is started here: each case calls Start itself, after
        // arranging what the cache holds.
        pageAreaCache = Path("cache/pelmora/page-area");
    }

    // Shows the window and lets what follows the first paint run: the late
    // pages, then the layout they ask for.
    void ShowAndSettle()
    {
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        Settle();
    }
    static void Settle()
    {
        // One round can post events that a later round has to handle: a page built late asks for a
        // layout, which follows afterwards. Hence several rounds instead of one.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    std::optional<QSize> Cached() const
    {
        // The key comes from the window's page host, so a window must exist. A new cache object is
        // made on each call, and the result is empty if the file is absent or holds another key.
        return PageAreaCache(QString::fromStdString(*pageAreaCache), PageAreaCache::keyFor(dlg->pageHost())).read();
    }

    // What an eager start shows: its size and its pages.
    void StartEager(QSize& size, QStringList& shown)
    {
        // Without a cache path the window builds its pages eagerly. The path is put back and the
        // window destroyed at the end, so the caller's next Start works with the cache file again.
        const auto cache = pageAreaCache;
        pageAreaCache.reset();
        Start();
        ShowAndSettle();
        size = dlg->size();
        shown = Shown(dlg->pageHost());
        dlg.reset();
        pageAreaCache = cache;
    }
};

TEST_F(PageAreaTest, AFirstStartBuildsEveryPageAndStoresTheAreaSize)
{
    Start();
    EXPECT_EQ(PagesMade(*dlg), PageHost::kPageCount);
    // Building the pages stores nothing yet; the size appears in the file once the window has been
    // shown and its events have run.
    EXPECT_EQ(Cached(), std::nullopt);
    ShowAndSettle();
    // The width and height are maximised separately, so the result may match no single page: hints
    // of 900 x 400 and 700 x 425 give 900 x 425.
    QSize largest(0, 0);
    for (int i = 0; i < PageHost::kPageCount; ++i)
        largest = largest.expandedTo(dlg->pageHost().page(i)->sizeHint());
    EXPECT_EQ(Cached(), largest);
}

TEST_F(PageAreaTest, ACachedStartBuildsTheOtherPagesAfterThePaintAndEndsAsAnEagerOne)
{
    QSize eagerSize;
    QStringList eagerShown;
    StartEager(eagerSize, eagerShown);
    Start();  // no cache yet: eager, and it learns the size
    ShowAndSettle();
    dlg.reset();

    Start();
    EXPECT_EQ(PagesMade(*dlg), 1) << "only the page on top before the window shows";
    EXPECT_FALSE(dlg->pageHost().allPagesBuilt());
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // The size is compared before and after Settle. The first check catches a window that opens
    // too small and grows, the second one that late pages push to another size.
    EXPECT_EQ(dlg->size(), eagerSize) << "the window opens at its final size";
    Settle();
    EXPECT_TRUE(dlg->pageHost().allPagesBuilt());
    EXPECT_EQ(dlg->size(), eagerSize);
    EXPECT_EQ(Shown(dlg->pageHost()), eagerShown);
}

TEST_F(PageAreaTest, APageAskedForBeforeThePaintIsBuiltAtOnceAndTakesTheUndoKeys)
{
    Start();
    ShowAndSettle();
    dlg.reset();
    // This second start finds the size the first window stored, which is why it begins with
    // unbuilt pages.
    Start();
    ASSERT_FALSE(dlg->pageHost().allPagesBuilt());
    // Asking for one page builds the rest along with it, as the two checks below require.
    TabPage* eq = dlg->pageHost().page(PageHost::kEqGain);
    ASSERT_NE(eq, nullptr);
    EXPECT_TRUE(dlg->pageHost().allPagesBuilt());
    EXPECT_EQ(PagesMade(*dlg), PageHost::kPageCount);

    // The window, not the field, answers Ctrl+Z in a field of a page built late.
    const auto edits = dlg->pageHost().page(PageHost::kI2cInitial)->findChildren<QLineEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    QKeyEvent undo(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    // A new key event starts out accepted, so the flag is cleared first; it is set afterwards only
    // if a widget claims the key. By default a line edit accepts this event for its own undo.
    undo.ignore();
    QCoreApplication::sendEvent(edits.front(), &undo);
    EXPECT_FALSE(undo.isAccepted()) << "the field took Ctrl+Z for its own text";
}

TEST_F(PageAreaTest, AWrongCachedSizeIsCorrectedOnceThePagesExist)
{
    QSize eagerSize;
    QStringList eagerShown;
    StartEager(eagerSize, eagerShown);
    Start();
    ShowAndSettle();
    const std::optional<QSize> real = Cached();
    ASSERT_TRUE(real);
    dlg.reset();
    // Another font installed since, say: the stored size no longer fits.
    Start();
    // The false size must go under the key a real window produces, hence this extra start. That
    // window is not shown, so no size measured after a paint replaces 200 x 100.
    PageAreaCache(QString::fromStdString(*pageAreaCache), PageAreaCache::keyFor(dlg->pageHost())).write({200, 100});
    dlg.reset();

    Start();
    // A single page proves that the false entry was taken as a valid one. Had it been rejected, an
    // eager start would also end at the right size and the case would prove nothing.
    EXPECT_EQ(PagesMade(*dlg), 1);
    ShowAndSettle();
    EXPECT_EQ(dlg->size(), eagerSize);
    EXPECT_EQ(Cached(), real);
}

// --- the cache file ------------------------------------------------------------------

const char* const kHeader = "# Pelmora: the page area's size from the last full build; safe to delete";

// One cache file and what reading it must give. The name becomes part of the test's name, so it
// must be unique and made of letters and digits.
struct CacheFileCase {
    const char* name;
    QByteArray text;  // "KEY" stands for the key asked with
    std::optional<QSize> read;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const CacheFileCase& c, std::ostream* os) { *os << c.name; }

class CacheFileTest : public ::testing::TestWithParam<CacheFileCase> {};

TEST_P(CacheFileTest, ReadsOnlyAWellFormedEntryForItsOwnKey)
{
    const CacheFileCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("page-area");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The replacement works in place, so it is made on a copy of the constant parameter. A text
    // without the placeholder, such as the one for AnotherKey, is written unchanged.
    file.write(QByteArray(c.text).replace("KEY", "1.2 | fusion | DejaVu"));
    file.close();
    EXPECT_EQ(PageAreaCache(path, "1.2 | fusion | DejaVu").read(), c.read);
}

// A readable file has the header line, the key line and a line with width and height; the last
// newline is optional. Several refused rows repeat 1045 425, so there the header or the key alone
// decides. The other refused rows lack a number or hold text, zero, a negative value or 99999.
INSTANTIATE_TEST_SUITE_P(
    Files, CacheFileTest,
    ::testing::Values(
        CacheFileCase{"WellFormed", QByteArray(kHeader) + "\nKEY\n1045 425\n", QSize(1045, 425)},
        CacheFileCase{"NoFinalNewline", QByteArray(kHeader) + "\nKEY\n640 480", QSize(640, 480)},
        CacheFileCase{"AnotherKey", QByteArray(kHeader) + "\n1.1 | fusion | DejaVu\n1045 425\n", std::nullopt},
        CacheFileCase{"AnotherHeader", "# something else\nKEY\n1045 425\n", std::nullopt},
        CacheFileCase{"NoSize", QByteArray(kHeader) + "\nKEY\n", std::nullopt},
        CacheFileCase{"OneNumber", QByteArray(kHeader) + "\nKEY\n1045\n", std::nullopt},
        CacheFileCase{"NotNumbers", QByteArray(kHeader) + "\nKEY\nwide high\n", std::nullopt},
        CacheFileCase{"Zero", QByteArray(kHeader) + "\nKEY\n0 425\n", std::nullopt},
        CacheFileCase{"Negative", QByteArray(kHeader) + "\nKEY\n1045 -1\n", std::nullopt},
        CacheFileCase{"Huge", QByteArray(kHeader) + "\nKEY\n99999 425\n", std::nullopt},
        CacheFileCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<CacheFileCase>& info) { return std::string(info.param.name); });

TEST(PageAreaCacheFile, WritesWholeAndReadsBack)
{
    QTemporaryDir dir;
    // Neither folder in this path exists yet, so the first write has to create them; until then a
    // read gives an empty result.
    const PageAreaCache cache(dir.filePath("new/folder/page-area"), "key");
    EXPECT_EQ(cache.read(), std::nullopt);
    ASSERT_TRUE(cache.write({800, 600}));
    EXPECT_EQ(cache.read(), QSize(800, 600));
    // A second write must replace the first entry, not follow it.
    ASSERT_TRUE(cache.write({801, 601}));
    EXPECT_EQ(cache.read(), QSize(801, 601));
    EXPECT_EQ(PageAreaCache(cache.path(), "other key").read(), std::nullopt);
}

TEST(PageAreaCacheFile, AFolderThatCannotBeMadeIsAFailureNotACrash)
{
    QTemporaryDir dir;
    // A plain file stands where a folder is needed, so nothing can be created below it.
    QFile blocker(dir.filePath("plain-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const PageAreaCache cache(dir.filePath("plain-file/pelmora/page-area"), "key");
    EXPECT_FALSE(cache.write({800, 600}));
    EXPECT_EQ(cache.read(), std::nullopt);
}

TEST(PageAreaCacheFile, TheDefaultPlaceFollowsXdgCacheHome)
{
    // A null value means the variable was not set, which differs from set but empty. The end of
    // the case relies on this: by then the variable is unset, so only a value that existed is put
    // back.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(PageAreaCache::defaultPath(), "/somewhere/cache/pelmora/page-area");
    qputenv("XDG_CACHE_HOME", "relative/is/ignored");
    EXPECT_EQ(PageAreaCache::defaultPath(), QDir::homePath() + "/.cache/pelmora/page-area");
    qunsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(PageAreaCache::defaultPath(), QDir::homePath() + "/.cache/pelmora/page-area");
    if (!saved.isNull())
        qputenv("XDG_CACHE_HOME", saved);
}

}  // namespace
