// SPDX-License-Identifier: MIT
#include "widgets/shown_text.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstring>
#include <vector>

namespace pelmora {

namespace {

// Texts with values filled in: the core's and the window's own. Texts
// without values are marked where they are written and need no entry here.
constexpr const char* kPatterns[] = {
    // Loading and saving images.
    QT_TRANSLATE_NOOP("ShownText", "Loading data from bin file fail!(%d)"),
    QT_TRANSLATE_NOOP("ShownText", "Loading data from hex file fail!(%d)"),
    QT_TRANSLATE_NOOP("ShownText", "Loading data from Intel HEX file fail! Cannot read it: %s"),
    QT_TRANSLATE_NOOP("ShownText", "Loading data from Intel HEX file fail! Line %zu, column %zu: %s"),
    QT_TRANSLATE_NOOP("ShownText", "Loading data from EEPROM fail!(%d)"),
    QT_TRANSLATE_NOOP("ShownText", "Write data to file fail!(%d)"),
    QT_TRANSLATE_NOOP("ShownText", "Write data to EEPROM fail!(%d)"),
    QT_TRANSLATE_NOOP("ShownText", "Load data to EEPROM fail!(%d)"),
    QT_TRANSLATE_NOOP("ShownText", "File length is greater than %d bytes, read only the first %d bytes!"),
    QT_TRANSLATE_NOOP("ShownText", "File length is only %d bytes, the remaining %d bytes used to add 0xff"),
    QT_TRANSLATE_NOOP("ShownText",
                      "The image's bank chain runs past %u bytes: the chip may be a larger EEPROM than %s"),
    QT_TRANSLATE_NOOP("ShownText",
                      "The image's bank chain runs past %u bytes, the largest EEPROM: the image may be damaged"),
    // The cause beside a failed load or save: the more specific first.
    QT_TRANSLATE_NOOP("ShownText", "Cannot read %s: line %zu, column %zu: %s"),
    QT_TRANSLATE_NOOP("ShownText", "Cannot read %s: %s"),
    QT_TRANSLATE_NOOP("ShownText", "Cannot write %s: %s (%s)"),
    QT_TRANSLATE_NOOP("ShownText", "Cannot write %s: %s"),
    // What is wrong in an Intel HEX file.
    QT_TRANSLATE_NOOP("ShownText", "%s is no hex digit"),
    QT_TRANSLATE_NOOP("ShownText", "the digit %s has no partner"),
    QT_TRANSLATE_NOOP("ShownText", "the record says %u data bytes but holds %d"),
    QT_TRANSLATE_NOOP("ShownText", "checksum %02X is wrong, the record's bytes give %02X"),
    QT_TRANSLATE_NOOP("ShownText", "record type %02X is none of 00, 01, 02, 03, 04, 05"),
    QT_TRANSLATE_NOOP("ShownText", "address %04lX..%04lX is past the %u-byte EEPROM"),
    // The device.
    QT_TRANSLATE_NOOP("ShownText", "%s Failed! \nError code: 0x%.8x"),
    QT_TRANSLATE_NOOP("ShownText", "Load data from EEPROM......%d%%"),
    QT_TRANSLATE_NOOP("ShownText", "Writing data to EEPROM......%d%%"),
    QT_TRANSLATE_NOOP("ShownText",
                      "Can not open the device!\n%s. To give your desktop user access, install the udev rule "
                      "(see README) and re-plug the chip."),
    QT_TRANSLATE_NOOP("ShownText",
                      "Open device fail! Synchronize mode disable!\n%s. To give your desktop user access, install "
                      "the udev rule (see README) and re-plug the chip."),
    QT_TRANSLATE_NOOP("ShownText", "Get register 0x%03x fail! Synchronize mode disable!"),
    QT_TRANSLATE_NOOP("ShownText", "Set register 0x%03x fail! Synchronize mode disable!"),
    QT_TRANSLATE_NOOP("ShownText", "Get register 0x%03x fail!"),
    QT_TRANSLATE_NOOP("ShownText", "Set register 0x%03x fail!"),
    // What a byte of the dump holds.
    QT_TRANSLATE_NOOP("ShownText", "Offset 0x%04x: unused"),
    QT_TRANSLATE_NOOP("ShownText", "Offset 0x%04x in %s: no field uses it, it is kept as it is"),
    QT_TRANSLATE_NOOP("ShownText", "Offset 0x%04x in %s"),
    QT_TRANSLATE_NOOP("ShownText", "%s · %s = %s"),
    // The bank chain.
    QT_TRANSLATE_NOOP("ShownText", "Add I2C Initial Bank%d fail!"),
    QT_TRANSLATE_NOOP("ShownText", "Remove EQ Extend Bank%d fail!"),
};

// The core's texts without values, and the descriptions of the window's
// file filters (the filter strings are split before they are shown).
[[maybe_unused]] constexpr const char* kPlainTexts[] = {
    QT_TRANSLATE_NOOP("ShownText", "No data load!"),
    QT_TRANSLATE_NOOP("ShownText", "I2C device is busy(timeout)!"),
    QT_TRANSLATE_NOOP("ShownText", "Can not open the device!"),
    QT_TRANSLATE_NOOP("ShownText", "Open device fail! Synchronize mode disable!"),
    QT_TRANSLATE_NOOP("ShownText", "The chip was disconnected; Synchronize is off."),
    QT_TRANSLATE_NOOP("ShownText", "Data format does not match the device type!\nConvert format when write data?"),
    QT_TRANSLATE_NOOP("ShownText", "Out of memory"),
    QT_TRANSLATE_NOOP("ShownText", "Rom size is not enough!"),
    QT_TRANSLATE_NOOP("ShownText", "Add AGCIR Bank fail!"),
    QT_TRANSLATE_NOOP("ShownText", "Remove AGCIR Bank fail!"),
    QT_TRANSLATE_NOOP("ShownText", "a record starts with ':'"),
    QT_TRANSLATE_NOOP("ShownText", "the record is too short (a record has at least 11 characters)"),
    QT_TRANSLATE_NOOP("ShownText", "an extended address record holds 2 data bytes"),
    QT_TRANSLATE_NOOP("ShownText", "the end-of-file record holds no data"),
    QT_TRANSLATE_NOOP("ShownText", "Generic setting"),
    QT_TRANSLATE_NOOP("ShownText", "3D setting"),
    QT_TRANSLATE_NOOP("ShownText", "I2C initial bank"),
    QT_TRANSLATE_NOOP("ShownText", "AGC/IR setting"),
    QT_TRANSLATE_NOOP("ShownText", "IR key codes"),
    QT_TRANSLATE_NOOP("ShownText", "AGC setting"),
    QT_TRANSLATE_NOOP("ShownText", "EQ bank"),
    // Why a file could not be read or written.
    QT_TRANSLATE_NOOP("ShownText", "No such file or directory"),
    QT_TRANSLATE_NOOP("ShownText", "Permission denied"),
    QT_TRANSLATE_NOOP("ShownText", "is a directory"),
    QT_TRANSLATE_NOOP("ShownText", "is a character device, not a file"),
    QT_TRANSLATE_NOOP("ShownText", "is a block device, not a file"),
    QT_TRANSLATE_NOOP("ShownText", "is a socket, not a file"),
    QT_TRANSLATE_NOOP("ShownText", "is a FIFO that nothing was written into (start its writer first)"),
    QT_TRANSLATE_NOOP("ShownText", "it is not a .hex image"),
    QT_TRANSLATE_NOOP("ShownText", "it is a config, not an image file"),
    QT_TRANSLATE_NOOP("ShownText", "its name says no image format (.bin, .hex, .ihx or .ihex)"),
    QT_TRANSLATE_NOOP("ShownText", "cannot create a file in its folder"),
    QT_TRANSLATE_NOOP("ShownText", "writing failed"),
    QT_TRANSLATE_NOOP("ShownText", "cannot replace it"),
    QT_TRANSLATE_NOOP("ShownText", "it is a directory"),
    QT_TRANSLATE_NOOP("ShownText", "it is not a regular file, a FIFO or a character device"),
    QT_TRANSLATE_NOOP("ShownText", "cannot open it for writing (a FIFO needs a reader)"),
    QT_TRANSLATE_NOOP("ShownText", "the new content could not be flushed to the disk; the old file is kept"),
    QT_TRANSLATE_NOOP("ShownText",
                      "the new content is in place, but its folder could not be flushed to the disk, "
                      "so it may not survive a power cut"),
    QT_TRANSLATE_NOOP("ShownText", "writing in place failed part way; the file may be damaged"),
    QT_TRANSLATE_NOOP("ShownText", "the file may not be written; it is kept as it was"),
    QT_TRANSLATE_NOOP("ShownText", "its owner or group cannot be kept, so it is not replaced; it is kept as it was"),
    QT_TRANSLATE_NOOP("ShownText", "permission denied"),
    QT_TRANSLATE_NOOP("ShownText", "no space left on the device"),
    QT_TRANSLATE_NOOP("ShownText", "the disk quota is used up"),
    QT_TRANSLATE_NOOP("ShownText", "read-only file system"),
    QT_TRANSLATE_NOOP("ShownText", "no such file or folder"),
    QT_TRANSLATE_NOOP("ShownText", "no such folder"),
    QT_TRANSLATE_NOOP("ShownText", "name too long"),
    QT_TRANSLATE_NOOP("ShownText", "a part of the path is not a folder"),
    QT_TRANSLATE_NOOP("ShownText", "too many symbolic links"),
    QT_TRANSLATE_NOOP("ShownText", "input/output error"),
    QT_TRANSLATE_NOOP("ShownText", "file too large"),
    QT_TRANSLATE_NOOP("ShownText", "nothing reads it"),
    QT_TRANSLATE_NOOP("ShownText", "its reader went away"),
    QT_TRANSLATE_NOOP("ShownText", "bin file(*.bin)"),
    QT_TRANSLATE_NOOP("ShownText", "hex file(*.hex)"),
    QT_TRANSLATE_NOOP("ShownText", "hex file (*.hex)"),
    QT_TRANSLATE_NOOP("ShownText", "Intel HEX (*.ihx *.ihex)"),
};

// One printf conversion (or "%%"), as the patterns above use them.
const QRegularExpression& Conversion()
{
    static const QRegularExpression conversion(R"(%(%|[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXcs]))");
    return conversion;
}

// A pattern as an anchored expression with one group per conversion.
QRegularExpression Matcher(const QString& pattern)
{
    QString expression = "^";
    qsizetype done = 0;
    for (const QRegularExpressionMatch& m : Conversion().globalMatch(pattern)) {
        expression += QRegularExpression::escape(pattern.mid(done, m.capturedStart() - done));
        expression += m.captured(1) == "%" ? QString("%") : QString("(.*?)");
        done = m.capturedEnd();
    }
    expression += QRegularExpression::escape(pattern.mid(done)) + "$";
    return QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
}

// The translated pattern with the values put back in order; the value of a
// %s is itself a text that may be known.
QString Filled(const QString& translated, const QStringList& values)
{
    QString out;
    qsizetype done = 0;
    qsizetype next = 0;
    for (const QRegularExpressionMatch& m : Conversion().globalMatch(translated)) {
        out += translated.mid(done, m.capturedStart() - done);
        if (m.captured(1) == "%") {
            out += '%';
        } else if (next < values.size()) {
            const QString& value = values[next++];
            out += m.captured(1).endsWith('s') ? ShownText(value.toStdString()) : value;
        }
        done = m.capturedEnd();
    }
    return out + translated.mid(done);
}

QString Translate(const char* text) { return QCoreApplication::translate(kShownTextContext, text); }

// The literal pieces of a pattern between its conversions ("%%" splits too).
std::vector<QString> LiteralPieces(const char* pattern)
{
    std::vector<QString> pieces;
    QByteArray piece;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c != '%') {
            piece += *c;
            continue;
        }
        while (c[1] != '\0' && std::strchr("diouxXcs%", c[1]) == nullptr)
            ++c;
        if (c[1] != '\0')
            ++c;
        pieces.push_back(QString::fromUtf8(piece));
        piece.clear();
    }
    pieces.push_back(QString::fromUtf8(piece));
    return pieces;
}

// Whether `text` holds the pattern's literal pieces in order, the first at
// its start and the last at its end. Every text the pattern matches does;
// most that it does not are told apart here without the regular expression,
// which is costly to build (the window's first status text goes through it).
bool MayMatch(const std::vector<QString>& pieces, const QString& text)
{
    if (!text.startsWith(pieces.front()) || !text.endsWith(pieces.back()))
        return false;
    qsizetype at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        at = text.indexOf(pieces[i], at);
        if (at < 0)
            return false;
        at += pieces[i].size();
    }
    return pieces.size() == 1 ? text == pieces.front() : at <= text.size() - pieces.back().size();
}

}  // namespace

QString ShownText(std::string_view text)
{
    const std::string key(text);
    const QString english = QString::fromStdString(key);
    if (const QString exact = Translate(key.c_str()); exact != english)
        return exact;
    static const std::vector<std::vector<QString>> pieces = [] {
        std::vector<std::vector<QString>> out;
        for (const char* pattern : kPatterns)
            out.push_back(LiteralPieces(pattern));
        return out;
    }();
    for (std::size_t i = 0; i < std::size(kPatterns); ++i) {
        if (!MayMatch(pieces[i], english))
            continue;
        const QString pattern = QString::fromUtf8(kPatterns[i]);
        const QString translated = Translate(kPatterns[i]);
        // Untranslated, the text stands as it is, unless a %s in it may be.
        if (translated == pattern && !pattern.contains("%s"))
            continue;
        static const std::vector<QRegularExpression> matchers = [] {
            std::vector<QRegularExpression> out;
            for (const char* p : kPatterns)
                out.push_back(Matcher(QString::fromUtf8(p)));
            return out;
        }();
        const QRegularExpressionMatch m = matchers[i].match(english);
        if (m.hasMatch())
            return Filled(translated, m.capturedTexts().mid(1));
    }
    return english;
}

QStringList ShownTextPatterns()
{
    QStringList out;
    for (const char* pattern : kPatterns)
        out << QString::fromUtf8(pattern);
    return out;
}

}  // namespace pelmora
