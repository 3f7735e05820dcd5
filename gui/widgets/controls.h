// Small pieces the windows share: control numbers, the edit-text helper, the
// track bar that reports drawing, and the filter that keeps Enter and Escape
// away from a page.
#pragma once

#include <QObject>
#include <QSlider>

#include "common/user_services.h"

class QLineEdit;
class QWidget;

namespace pelmora {

// Every numbered control carries its number as the property "controlId".
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);  // 0 when it has none
QWidget* findControl(QWidget* root, int id);
template <typename T>
T* findControl(QWidget* root, int id)
{
    return qobject_cast<T*>(findControl(root, id));
}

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
// pages take its value then.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);
    void SetRange(int minimum, int maximum);
    // Sets the position (kept inside the range) and redraws.
    void SetPos(int position);

signals:
    void drawn();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool drawnQueued_ = false;  // a paint's drawn() is on its way
};

// Discards every Enter and Escape key press for a widget and all its
// children before they see it.
class EnterEscapeFilter : public QObject {
public:
    explicit EnterEscapeFilter(QWidget* root);
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pelmora
