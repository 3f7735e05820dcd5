// SPDX-License-Identifier: MIT
// The window's undo history of the image. Every change of the image becomes
// one step on a QUndoStack: the page edits it learns of from the model's
// events, the loads and the EEPROM type change the window records itself.
// A step holds the whole image before and after, so undoing and redoing put
// back exactly the bytes and the type that were there.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

#include "image/image_model.h"

class QAction;

namespace pelmora {

// What a step restores: the bytes and the EEPROM type.
struct ImageSnapshot {
    RomImageBytes bytes{};
    int eepromType = 0;

    bool operator==(const ImageSnapshot&) const = default;
};

// The step from `before` to `after` as the undo entries name it: a bank
// added or removed, by the chain's counts; else the one field that changed
// ("Edit header.UsbVid", with the names pelmora-cli uses), the one block
// whose fields changed ("Edit eq_bank[1]"), or how many fields changed.
struct StepDescription {
    QString name;
    bool oneField = false;  // consecutive edits of one field are one step
};
StepDescription DescribeStep(const ImageSnapshot& before, const ImageSnapshot& after);

class ImageHistory : public QObject, public ImageObserver {
    Q_OBJECT
public:
    // `putImage` puts a snapshot into the model and has the pages show it.
    // The image as it is now is the clean starting point.
    ImageHistory(ImageModel& model, std::function<void(const ImageSnapshot&)> putImage);
    ~ImageHistory() override;

    const QUndoStack& stack() const { return stack_; }

    // "Undo <step>" and "Redo <step>" with their shortcuts, enabled while
    // there is a step to undo or redo.
    QAction* createUndoAction(QObject* parent);
    QAction* createRedoAction(QObject* parent);

    // The image was replaced as a whole (a load, a type change): one step
    // with this name, when anything changed.
    void recordStep(const QString& name);
    // `stored` was stored in a file or in the EEPROM. When the image is still
    // the same (nothing changed it while a transfer ran), it has no unsaved
    // changes.
    void markStored(const RomImageBytes& stored);
    bool hasUnstoredChanges();

    // Records the edits the model has told of since the last step. Called
    // from the event loop after each change, and before anything that looks
    // at the stack.
    void flush();
    void undo();
    void redo();

    // ImageObserver: a change is recorded once the event that made it is done,
    // so that everything one user action changes is one step.
    void ChainChanged() override { changeSeen(); }
    void HeaderChanged() override { changeSeen(); }
    void BytesChanged() override { changeSeen(); }

private:
    class StepCommand;

    ImageSnapshot current() const;
    void changeSeen();
    // A step from the recorded image to the image as it is now.
    void push(const StepDescription& step);
    // Undo and redo: the snapshot goes into the model without being recorded.
    void put(const ImageSnapshot& snapshot);

    ImageModel& model_;
    std::function<void(const ImageSnapshot&)> putImage_;
    QUndoStack stack_;
    ImageSnapshot recorded_;  // the image as the top step left it
    QPointer<QAction> undoAction_;
    bool putting_ = false;
    bool flushQueued_ = false;
};

}  // namespace pelmora
