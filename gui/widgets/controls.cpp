// SPDX-License-Identifier: MIT
#include "widgets/controls.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QVariant>
#include <QWidget>

namespace pelmora {

namespace {
constexpr const char* kControlId = "controlId";
}

void SetControlId(QWidget* control, int id) { control->setProperty(kControlId, id); }

int ControlId(const QWidget* control)
{
    const QVariant id = control->property(kControlId);
    return id.isValid() ? id.toInt() : 0;
}

void NameControl(QWidget* control, int id, const QString& accessibleName)
{
    SetControlId(control, id);
    control->setAccessibleName(accessibleName);
}

void setTabOrderChain(const std::vector<QWidget*>& controls)
{
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1], controls[i]);
}

void SetEditText(QLineEdit* edit, const QString& text)
{
    const QString shown = edit->maxLength() < text.size() ? text.left(edit->maxLength()) : text;
    if (edit->text() == shown)
        emit edit->textChanged(shown);
    else
        edit->setText(shown);
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
    connect(this, &QSlider::valueChanged, this, &TrackBar::drawn);
    // A step of a drag is part of the drag, and a press moves the handle
    // (to the click, or by a page) within its own move; anything else
    // triggered starts a move, before the value changes.
    connect(this, &QSlider::sliderPressed, this, [this] {
        if (!pressing_)
            emit userMoveStarted();
    });
    connect(this, &QSlider::actionTriggered, this, [this] {
        if (!isSliderDown() && !pressing_)
            emit userMoveStarted();
    });
}

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    emit userMoveStarted();
    const QScopedValueRollback<bool> pressing(pressing_, true);
    QSlider::mousePressEvent(event);
}

void TrackBar::setRangeQuietly(int minimum, int maximum)
{
    const QSignalBlocker quiet(this);  // no redraw yet
    setRange(minimum, maximum);
}

void TrackBar::setPos(int position)
{
    const int before = value();
    setValue(position);
    if (value() == before)
        emit drawn();  // a redraw without a move still draws
    update();
}

// The pages' draw handlers store values, talk to the chip and may open a
// box: none of that may run inside a paint (a modal box there would nest an
// event loop in it). A paint asks for one drawn() right after it.
void TrackBar::paintEvent(QPaintEvent* event)
{
    QSlider::paintEvent(event);
    if (drawnQueued_)
        return;
    drawnQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            drawnQueued_ = false;
            emit drawn();
        },
        Qt::QueuedConnection);
}

EnterEscapeFilter::EnterEscapeFilter(QWidget* root) : QObject(root)
{
    root->installEventFilter(this);
    for (QWidget* child : root->findChildren<QWidget*>())
        child->installEventFilter(this);
}

bool EnterEscapeFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pelmora
