// SPDX-License-Identifier: MIT
#include "pages/page_widgets.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "widgets/controls.h"

namespace pelmora {

// digits is a minimum width, not a limit: 5 with two digits gives 05, while 0x1A with one digit
// still gives 1a.
QString HexText(unsigned value, int digits) { return QString("%1").arg(value, digits, 16, QChar('0')); }

QString AccessibleText(const QString& label)
{
    QString text = label.trimmed();
    if (text.endsWith(':') || text.endsWith(QChar(0xFF1A)))  // or the full-width colon of CJK texts
        text.chop(1);
    // The second trim removes a space that stood before the colon.
    return text.trimmed();
}

QLineEdit* NewHexEdit(QWidget* parent, int id, int limit, const QString& accessibleName)
{
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    // A limit of 0 leaves QLineEdit's own maximum in place.
    if (limit > 0)
        edit->setMaxLength(limit);
    edit->setAlignment(Qt::AlignCenter);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    if (buddy != nullptr) {
        label->setBuddy(buddy);
        // A name the buddy already has is kept; the label's text only fills an empty one.
        if (buddy->accessibleName().isEmpty())
            buddy->setAccessibleName(AccessibleText(text));
    }
    return label;
}

namespace {
// LimitTyping stores the limit under this property name and ShowBeyondLimit reads it back.
constexpr const char* kTypingLimit = "typingLimit";
}

void LimitTyping(QLineEdit* edit, int chars)
{
    edit->setProperty(kTypingLimit, chars);
    edit->setMaxLength(chars);
    // Once the user has changed the text, the limit closes in on it again.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, chars](const QString& text) {
        // textEdited is not sent for setText, so a longer text set by the program keeps its room.
        // With a limit of 1 and 1a shown, deleting one digit brings the maximum from 2 down to 1.
        edit->setMaxLength(std::max<int>(chars, static_cast<int>(text.size())));
    });
}

void ShowBeyondLimit(QLineEdit* edit, const QString& text)
{
    const int limit = edit->property(kTypingLimit).toInt();
    // The maximum is widened before the text is set, because QLineEdit cuts a text that is too
    // long. Without a stored limit, toInt() gives 0 and the text's own length decides.
    edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
    SetEditText(edit, text);
}

QLabel* NewHexSuffix(QWidget* parent) { return new QLabel("h", parent); }

int EditWidthFor(const QWidget* widget, int chars)
{
    const int text = widget->fontMetrics().horizontalAdvance(QString(chars, QChar('W')));
    // Frame and the edit's inner margins, as QLineEdit's own size hint adds them.
    return text + 2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 12;
}

}  // namespace pelmora
