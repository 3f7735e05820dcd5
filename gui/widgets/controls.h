// SPDX-License-Identifier: MIT
// Small pieces the windows share: control numbers, the tab chain, the
// edit-text helper, the track bar that reports drawing, and the filter that
// keeps Enter and Escape away from a page.
#pragma once

#include <QObject>
#include <QSlider>
#include <QString>
#include <vector>

#include "common/user_services.h"

class QLineEdit;
class QWidget;

namespace pelmora {

// Every numbered control carries its number as the property "controlId": a
// stable handle for tests and for the accessibility walk. Code holds typed
// pointers to its controls and never looks one up by its number.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);  // 0 when it has none

// Gives a control its number and the name assistive tools read out.
void NameControl(QWidget* control, int id, const QString& accessibleName);

// Tab moves through `controls` in turn (the reading order of a window).
void setTabOrderChain(const std::vector<QWidget*>& controls);

// A window's controls in the order it reads, collected while they are made;
// chainTabOrder() then has Tab follow that order. Pages and dialogs inherit
// it for their builders.
class ReadingOrder {
protected:
    // A control of the reading order, numbered and named.
    template <typename T>
    T* numbered(T* control, int id, const QString& accessibleName)
    {
        NameControl(control, id, accessibleName);
        return inReadingOrder(control);
    }
    // A control already numbered joins the reading order.
    template <typename T>
    T* inReadingOrder(T* control)
    {
        controls_.push_back(control);
        return control;
    }
    // Once every control exists: Tab follows the reading order.
    void chainTabOrder() const { setTabOrderChain(controls_); }

private:
    std::vector<QWidget*> controls_;
};

// Sets an edit's text from code and runs its change handling, also when the
// text does not change (QLineEdit stays silent then; the pages rely on
// showing a value storing it).
void SetEditText(QLineEdit* edit, const QString& text);

// The owner handle of the boxes a widget raises: the widget itself when it is
// an owner window (a page, a dialog, the main window), else nullptr (the main
// window).
inline Owner OwnerOf(const QWidget* widget) { return dynamic_cast<const OwnerWindow*>(widget); }

// A horizontal track bar that signals drawn() at once on every change of
// position and right after every paint (queued, never inside the paint); the
// pages take its value then. userMoveStarted() comes before the first
// drawn() of a move the user makes: a press on the handle (the whole drag is
// one move), a key, the wheel, a click beside the handle.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);
    void setRangeQuietly(int minimum, int maximum);
    // Sets the position (kept inside the range) and redraws.
    void setPos(int position);

signals:
    void drawn();
    void userMoveStarted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool drawnQueued_ = false;  // a paint's drawn() is on its way
    bool pressing_ = false;     // a mouse press is being handled: its move has started
};

// Discards every Enter and Escape key press for a widget and all its
// children before they see it.
class EnterEscapeFilter : public QObject {
public:
    explicit EnterEscapeFilter(QWidget* root);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pelmora
