/*
 * Builds the small labels and edits of the pages, with their control numbers, accessible names,
 * typing limits and widths.
 */
#include "pages/page_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QValidator>

#include "widgets/controls.h"

namespace pelmora {

// Pads with zeros but never shortens: 0x1F with 4 digits gives "001f".
QString HexText(unsigned value, int digits) { return QString("%1").arg(value, digits, 16, QChar('0')); }

// Drops one trailing colon and the spaces around it, so " PID : " becomes "PID".
QString AccessibleText(const QString& label)
{
    QString text = label.trimmed();
    if (text.endsWith(':'))
        text.chop(1);
    return text.trimmed();
}

QLineEdit* NewHexEdit(QWidget* parent, int id, int limit, const QString& accessibleName)
{
    auto* edit = new QLineEdit(parent);
    SetControlId(edit, id);
    // A limit of 0 or less leaves QLineEdit's own maximum in place.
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
        // A name the control already has is kept.
        if (buddy->accessibleName().isEmpty())
            buddy->setAccessibleName(AccessibleText(text));
    }
    return label;
}

namespace {

// Text set from code is not validated; typing, pasting and cutting are.
class TypingLimit : public QValidator {
public:
    TypingLimit(int chars, QObject* parent) : QValidator(parent), chars_(chars) {}
    State validate(QString& text, int&) const override { return text.size() <= chars_ ? Acceptable : Invalid; }

private:
    int chars_;
};

}  // namespace

// Unlike setMaxLength, this does not cut a longer text set from code. The edit owns the validator.
void LimitTyping(QLineEdit* edit, int chars) { edit->setValidator(new TypingLimit(chars, edit)); }

QLabel* NewHexSuffix(QWidget* parent) { return new QLabel("h", parent); }

int EditWidthFor(const QWidget* widget, int chars)
{
    // Measured with W, a wide letter, so ordinary text of that length fits.
    const int text = widget->fontMetrics().horizontalAdvance(QString(chars, QChar('W')));
    // Frame and the edit's inner margins, as QLineEdit's own size hint adds them.
    return text + 2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 12;
}

}  // namespace pelmora
