// SPDX-License-Identifier: MIT
// Checks that every page test runs on its page: the Tab chain in reading
// order with accessible names, and Enter and Escape kept from the window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "widgets/controls.h"

namespace pelmora::test {

// The controls Tab reaches inside `page`, in the order it reaches them:
// the focus chain from the page, keeping what takes focus by Tab.
inline std::vector<QWidget*> TabChain(QWidget* page)
{
    std::vector<QWidget*> chain;
    for (QWidget* w = page->nextInFocusChain(); w != page && w != nullptr; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || w->isHidden())
            continue;
        if (std::find(chain.begin(), chain.end(), w) != chain.end())
            break;
        chain.push_back(w);
    }
    return chain;
}

// (control number, accessible name) in the order Tab reaches them.
inline std::vector<std::pair<int, std::string>> TabStops(QWidget* page)
{
    std::vector<std::pair<int, std::string>> stops;
    for (QWidget* w : TabChain(page))
        stops.emplace_back(ControlId(w), w->accessibleName().toStdString());
    return stops;
}

// Counts the key presses that reach a widget (here: the page's parent, to
// which a key that no control takes is passed on).
class KeySpy : public QObject {
public:
    explicit KeySpy(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
    std::vector<int> keys;
};

// Enter and Escape pressed on `control` never leave the page; another key
// that the control does not take does.
inline void ExpectEnterAndEscapeStayInThePage(QWidget* page, QWidget* control)
{
    KeySpy spy(page->parentWidget());
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
        QTest::keyClick(control, key);
    EXPECT_TRUE(spy.keys.empty());
    QTest::keyClick(control, Qt::Key_F5);
    EXPECT_EQ(spy.keys, std::vector<int>{Qt::Key_F5});
}

}  // namespace pelmora::test
