// SPDX-License-Identifier: MIT
// Small builders shared by the bank pages and their modal dialogs: centred
// hexadecimal edits, labels whose text names their control for assistive
// tools, and the lower-case hexadecimal text the fields show.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace pelmora {

// value as lower-case hexadecimal, zero-padded to `digits` (never cut).
QString HexText(unsigned value, int digits);

// A label's text as a control's accessible name: without the trailing colon.
QString AccessibleText(const QString& label);

// A centred edit with its control number and its character limit (0: none).
QLineEdit* NewHexEdit(QWidget* parent, int id, int limit, const QString& accessibleName);

// A label that names `buddy` (its accessible name, and the focus target of
// the label's mnemonic).
QLabel* NewLabel(QWidget* parent, const QString& text, QWidget* buddy = nullptr);

// The "h" that marks the field before it as hexadecimal.
QLabel* NewHexSuffix(QWidget* parent);

// Limits what the user can type into an edit to `chars` characters, while
// code may still show a longer text through ShowBeyondLimit (QLineEdit's own
// limit would cut it). A longer text shown can be shortened, not lengthened.
void LimitTyping(QLineEdit* edit, int chars);
void ShowBeyondLimit(QLineEdit* edit, const QString& text);

// The width of `chars` characters of the widget's font plus the frame of an
// edit: room for a field's longest text without clipping.
int EditWidthFor(const QWidget* widget, int chars);

}  // namespace pelmora
