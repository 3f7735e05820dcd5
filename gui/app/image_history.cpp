// SPDX-License-Identifier: MIT
#include "app/image_history.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QUndoCommand>

#include "image/image_fields.h"

namespace pelmora {

namespace {

// Every step that edits one field shares this id; mergeWith compares names.
constexpr int kOneFieldEdit = 1;
// A step holds two images of 2 KB: a long session keeps the newest steps.
constexpr int kMaxSteps = 1000;

// The step names in the undo menu; field and block names stay as they are.
QString Tr(const char* text) { return QCoreApplication::translate("ImageHistory", text); }

// The block a difference lies in: "eq_bank[1]" of "eq_bank[1].Gain[2]"; a
// block or raw byte that differs as a whole is its own block.
std::string BlockOf(const std::string& difference)
{
    const auto dot = difference.find('.');
    return dot == std::string::npos ? difference : difference.substr(0, dot);
}

// What a change of the chain's counts did, or nothing when they stayed.
const char* ChainStep(const ImageLayout& before, const ImageLayout& after)
{
    if (after.i2cBanks != before.i2cBanks)
        return after.i2cBanks > before.i2cBanks ? QT_TRANSLATE_NOOP("ImageHistory", "Add I2C bank")
                                                : QT_TRANSLATE_NOOP("ImageHistory", "Remove I2C bank");
    if (after.agcIrBank != before.agcIrBank)
        return after.agcIrBank ? QT_TRANSLATE_NOOP("ImageHistory", "Add AGC/IR bank")
                               : QT_TRANSLATE_NOOP("ImageHistory", "Remove AGC/IR bank");
    if (after.eqSlots != before.eqSlots)
        return after.eqSlots > before.eqSlots ? QT_TRANSLATE_NOOP("ImageHistory", "Add EQ bank")
                                              : QT_TRANSLATE_NOOP("ImageHistory", "Remove EQ bank");
    return nullptr;
}

// "Undo" alone, or "Undo %1" with the step's name.
QString Prefixed(const char* verb, const char* verbAndStep, const QString& step)
{
    return step.isEmpty() ? Tr(verb) : Tr(verbAndStep).arg(step);
}

QString UndoText(const QString& step)
{
    return Prefixed(QT_TRANSLATE_NOOP("ImageHistory", "Undo"), QT_TRANSLATE_NOOP("ImageHistory", "Undo %1"), step);
}

QString RedoText(const QString& step)
{
    return Prefixed(QT_TRANSLATE_NOOP("ImageHistory", "Redo"), QT_TRANSLATE_NOOP("ImageHistory", "Redo %1"), step);
}

}  // namespace

StepDescription DescribeStep(const ImageSnapshot& before, const ImageSnapshot& after)
{
    if (before.eepromType != after.eepromType)
        return {Tr(QT_TRANSLATE_NOOP("ImageHistory", "Change EEPROM type")), false};
    const ImageDescription a = DescribeImage(before.bytes, before.eepromType);
    const ImageDescription b = DescribeImage(after.bytes, after.eepromType);
    if (const char* chainStep = ChainStep(a.layout, b.layout))
        return {Tr(chainStep), false};
    const std::vector<FieldDifference> differences = DiffImages(a, b);
    if (differences.empty())
        return {Tr(QT_TRANSLATE_NOOP("ImageHistory", "Edit image")), false};
    if (differences.size() == 1)
        return {Tr(QT_TRANSLATE_NOOP("ImageHistory", "Edit %1")).arg(QString::fromStdString(differences.front().name)),
                true};
    const std::string block = BlockOf(differences.front().name);
    for (const FieldDifference& difference : differences)
        if (BlockOf(difference.name) != block)
            return {Tr(QT_TRANSLATE_NOOP("ImageHistory", "Edit %1 fields")).arg(differences.size()), false};
    return {Tr(QT_TRANSLATE_NOOP("ImageHistory", "Edit %1")).arg(QString::fromStdString(block)), false};
}

// One step: the image before and after it. The first redo comes from the
// push, when the model already holds `after_`: it puts nothing.
class ImageHistory::StepCommand : public QUndoCommand {
public:
    StepCommand(ImageHistory& history, const ImageSnapshot& before, const ImageSnapshot& after,
                const StepDescription& step)
        : QUndoCommand(step.name), history_(history), before_(before), after_(after), oneField_(step.oneField)
    {
    }

    int id() const override { return oneField_ ? kOneFieldEdit : -1; }

    bool mergeWith(const QUndoCommand* other) override
    {
        if (other->id() != id() || other->text() != text())
            return false;
        after_ = static_cast<const StepCommand*>(other)->after_;
        setObsolete(after_ == before_);  // typed back to where it started: no step at all
        return true;
    }

    void undo() override { history_.put(before_); }

    void redo() override
    {
        if (pushed_)
            history_.put(after_);
        pushed_ = true;
    }

private:
    ImageHistory& history_;
    const ImageSnapshot before_;
    ImageSnapshot after_;
    const bool oneField_;
    bool pushed_ = false;
};

ImageHistory::ImageHistory(ImageModel& model, std::function<void(const ImageSnapshot&)> putImage)
    : model_(model), putImage_(std::move(putImage)), recorded_(current())
{
    stack_.setUndoLimit(kMaxSteps);
    model_.AddObserver(this);
}

ImageHistory::~ImageHistory() { model_.RemoveObserver(this); }

QAction* ImageHistory::createUndoAction(QObject* parent)
{
    auto* action = new QAction(UndoText(stack_.undoText()), parent);
    action->setShortcut(QKeySequence::Undo);
    action->setEnabled(stack_.canUndo());
    connect(&stack_, &QUndoStack::canUndoChanged, action, &QAction::setEnabled);
    connect(&stack_, &QUndoStack::undoTextChanged, action,
            [action](const QString& step) { action->setText(UndoText(step)); });
    // Through undo(), not the stack's own slot: edits not yet recorded go first.
    connect(action, &QAction::triggered, this, &ImageHistory::undo);
    undoAction_ = action;
    return action;
}

QAction* ImageHistory::createRedoAction(QObject* parent)
{
    auto* action = new QAction(RedoText(stack_.redoText()), parent);
    action->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    action->setEnabled(stack_.canRedo());
    connect(&stack_, &QUndoStack::canRedoChanged, action, &QAction::setEnabled);
    connect(&stack_, &QUndoStack::redoTextChanged, action,
            [action](const QString& step) { action->setText(RedoText(step)); });
    connect(action, &QAction::triggered, this, &ImageHistory::redo);
    return action;
}

void ImageHistory::recordStep(const QString& name)
{
    if (current() != recorded_)
        push({name, false});
}

void ImageHistory::markStored(const RomImageBytes& stored)
{
    flush();
    if (model_.RomImage() == stored)
        stack_.setClean();
}

bool ImageHistory::hasUnstoredChanges()
{
    flush();
    return !stack_.isClean();
}

void ImageHistory::flush()
{
    flushQueued_ = false;
    const ImageSnapshot now = current();
    if (now != recorded_)
        push(DescribeStep(recorded_, now));
    if (undoAction_)
        undoAction_->setEnabled(stack_.canUndo());
}

void ImageHistory::undo()
{
    flush();
    stack_.undo();
}

void ImageHistory::redo()
{
    flush();
    stack_.redo();
}

ImageSnapshot ImageHistory::current() const { return {model_.RomImage(), model_.EepromType()}; }

void ImageHistory::changeSeen()
{
    if (putting_ || flushQueued_)
        return;
    flushQueued_ = true;
    // An edit not yet recorded can be undone already.
    if (undoAction_)
        undoAction_->setEnabled(true);
    QMetaObject::invokeMethod(
        this, [this] { if (flushQueued_) flush(); }, Qt::QueuedConnection);
}

void ImageHistory::push(const StepDescription& step)
{
    const ImageSnapshot now = current();
    auto* command = new StepCommand(*this, recorded_, now, step);
    recorded_ = now;
    stack_.push(command);
}

// What the pages do while they show the snapshot is part of putting it back.
void ImageHistory::put(const ImageSnapshot& snapshot)
{
    putting_ = true;
    putImage_(snapshot);
    putting_ = false;
    flushQueued_ = false;
    recorded_ = current();
}

}  // namespace pelmora
