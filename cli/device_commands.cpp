// SPDX-License-Identifier: MIT
#include <cerrno>
#include <charconv>
#include <cstring>
#include <span>

#include "cli/backup.h"
#include "cli/chip_access.h"
#include "cli/output_guard.h"
#include "config/config_json.h"
#include "config/json_output.h"
#include "device/eeprom_words.h"
#include "image/format_mark.h"
#include "image/image_fields.h"
#include "image/image_model.h"

namespace pelmora::cli {

using config::DumpJson;
using config::Json;

namespace {

// A handle that is the held one: closing it leaves the chip open for the
// command's next step.
class SharedHandle : public HidDevice {
public:
    // Takes a reference and no ownership, so the held handle must outlive each wrapper made from
    // it.
    explicit SharedHandle(HidDevice& held) : held_(held) {}
    std::size_t OutputReportLength() override { return held_.OutputReportLength(); }
    std::size_t InputReportLength() override { return held_.InputReportLength(); }
    bool SendOutputReport(std::span<const std::uint8_t> report) override { return held_.SendOutputReport(report); }
    bool GetInputReport(std::span<std::uint8_t> report) override { return held_.GetInputReport(report); }
    std::uint32_t LastError() const override { return held_.LastError(); }

private:
    HidDevice& held_;
};

// Reads one to four hex digits with an optional 0x or 0X, so "0x161b" and "161b" both give 5659.
// Nothing is thrown for bad text; the result is empty and the caller words the error.
std::optional<std::uint16_t> ParseId(std::string_view text)
{
    // A bare "0x" is too short to lose its prefix. The parse then stops at the x and the text is
    // refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Parsing has to end exactly at the end of the text, so "16zz" fails. The limit of four digits
    // keeps the value within 16 bits, so the cast below cannot cut anything off; it also refuses
    // "00c76", although its value would fit.
    if (text.empty() || text.size() > 4 || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Pads to four lowercase digits, for instance 0c76:161b, a form that ParseVidPid reads back to the
// same IDs.
std::string Ids(std::uint16_t vid, std::uint16_t pid) { return Format("%04x:%04x", vid, pid); }

// The settings are loaded only when no type was given on the command line.
int TypeFor(const CliEnvironment& env, const std::optional<std::string>& type)
{
    return type ? ParseTypeName(*type) : LoadSettings(env).I2CTypeIndex;
}

}  // namespace

// Opens the target once: by its node (--path, whatever IDs the link asks
// for), else the first interface with the IDs; then hands out that handle.
class HeldChip::Backend : public HidBackend {
public:
    Backend(HidBackend& inner, const ChipTarget& target, Console& console)
        : inner_(inner), target_(target), console_(console)
    {
    }
    // The reason stays here: the command says it with the IDs or node,
    // not the link's box.
    std::unique_ptr<HidDevice> Open(std::uint16_t pid, std::uint16_t vid, std::string* whyNot) override
    {
        // A held chip is not opened again, so later calls get the same device whatever IDs they
        // pass. After a failure held_ is still null, and the next call tries once more.
        if (!held_) {
            std::string reason;
            // With a node set, pid and vid play no part in the opening.
            held_ = target_.node ? inner_.OpenPath(*target_.node, &reason) : inner_.Open(pid, vid, &reason);
            // A successful open clears the failure of an earlier attempt, so Failure() speaks of
            // the last attempt.
            failure_ = held_ ? std::nullopt : std::optional(OpenFailureText(target_, reason));
            if (held_)
                console_.Verbose("opened the chip at " + OpenedNode(pid, vid));
        }
        // The link gets an empty reason even after a failure; the full text is in failure_.
        if (whyNot != nullptr)
            whyNot->clear();
        if (!held_)
            return nullptr;
        return std::make_unique<SharedHandle>(*held_);
    }
    // Empty before the first open as well as after a successful one, so it says something only
    // once the link has tried to open the chip.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    // The node opened by IDs is the first one enumerated with them.
    std::string OpenedNode(std::uint16_t pid, std::uint16_t vid)
    {
        if (target_.node)
            return *target_.node;
        // Needed for the message only. The chip may be gone by now, so an empty list falls back to
        // naming the IDs. Enumerate takes vid before pid, while Open takes pid first.
        const std::vector<HidInterfaceInfo> found = inner_.Enumerate(vid, pid);
        const std::string ids = Ids(vid, pid);
        return found.empty() ? "the interface with IDs " + ids : found.front().node + " (" + ids + ")";
    }

    HidBackend& inner_;
    // Refers to the target that HeldChip keeps, not to a copy.
    const ChipTarget& target_;
    Console& console_;
    std::unique_ptr<HidDevice> held_;
    std::optional<std::string> failure_;
};

// The link's boxes on the console, but for the one of a failed open, which
// the command replaces with OpenFailure().
class HeldChip::Boxes : public UserServices {
public:
    Boxes(Console& console, const Backend& backend) : console_(console), backend_(backend) {}
    Answer MessageBox(Owner owner, std::string_view text, Buttons buttons) override
    {
        // Answered silently only when the backend has recorded a failed open and the text is
        // exactly the link's message. Any other box still reaches the console.
        if (backend_.Failure() && text == kCannotOpen)
            return Answer::Ok;
        return console_.MessageBox(owner, text, buttons);
    }
    // A command has no dialog to show, so both file dialogs report that no file was chosen.
    std::optional<std::string> OpenFileDialog(Owner, std::string_view) override { return std::nullopt; }
    std::optional<std::string> SaveFileDialog(Owner, std::string_view, std::string_view) override
    {
        return std::nullopt;
    }

private:
    // Compared word for word with the link's box. If the link's wording changes, this must follow,
    // or the user sees the box besides the command's own message.
    static constexpr std::string_view kCannotOpen = "Can not open the device!";
    Console& console_;
    const Backend& backend_;
};

// Each member uses the ones before it: the backend refers to target_, the boxes to the backend,
// and the link to both. Members are initialised in the order of their declaration, so the class
// must declare them in this order. The backend is given the member target_ because the argument
// may be gone before the chip is.
HeldChip::HeldChip(CliEnvironment& env, Console& console, const ChipTarget& target)
    : target_(target),
      backend_(std::make_unique<Backend>(env.backend, target_, console)),
      boxes_(std::make_unique<Boxes>(console, *backend_)),
      link_(*backend_, *boxes_, console, env.sleeper)
{
}

// Defined here, where Backend and Boxes are complete types, as their unique_ptr members need for
// deletion.
HeldChip::~HeldChip() = default;

// Ask after a call on the link, since that call is what opens the chip.
std::optional<std::string> HeldChip::OpenFailure() const { return backend_->Failure(); }

// Builds the sentence for a failed open from the target and the backend's reason. An empty reason
// with a node gives the node alone; with IDs it is taken to mean that no such chip is attached.
std::string OpenFailureText(const ChipTarget& target, const std::string& whyNot)
{
    if (whyNot.empty())
        return target.node ? "cannot open the chip at " + *target.node
                           : "no chip with IDs " + target.Name() +
                                 " is attached ('pelmora-cli list --all' shows the HID interfaces there are)";
    // The backend names the node first; the node given need not be said twice.
    std::string reason = whyNot;
    // rfind with position 0 tests for a prefix. For node /dev/hidraw3 the reason "/dev/hidraw3:
    // busy" loses 12 + 2 characters and becomes "busy".
    if (target.node && reason.rfind(*target.node + ": ", 0) == 0)
        reason.erase(0, target.node->size() + 2);
    std::string text = target.node ? "cannot open the chip at " + *target.node + ": " + reason
                                   : "cannot open the chip with IDs " + target.Name() + ": " + reason;
    // Tests the reason as the backend gave it, not the shortened copy.
    if (AccessRefused(whyNot))
        text += "; " + OpenFailureHint();
    return text;
}

namespace {

// Why an interface does not open; the advice is given only where it
// helps, when access was refused.
std::string WhyNotText(const std::string& whyNot)
{
    return AccessRefused(whyNot) ? OpenFailureAdvice(whyNot) : whyNot;
}

// The text form of one interface for the list command: the node and IDs, then indented lines, with
// "-" for an unknown USB path and the reason when access is denied.
std::string Indented(const HidInterfaceInfo& i)
{
    return i.node + "  " + Ids(i.vid, i.pid) + "\n  manufacturer: " + i.manufacturer + "\n  product:      " +
           i.product + "\n  serial:       " + i.serial + "\n  usb path:     " + (i.usbPath.empty() ? "-" : i.usbPath) +
           "\n  access:       " + (i.accessible ? "yes" : "no: " + WhyNotText(i.whyNot)) + "\n";
}

}  // namespace

std::string ChipTarget::Name() const { return node ? *node : Ids(vid, pid); }

// Splits at the first colon and returns the vendor ID first. A second colon ends up in the product
// part, which ParseId refuses. UsageError must not return, because both optionals are dereferenced
// after it.
std::pair<std::uint16_t, std::uint16_t> ParseVidPid(const std::string& text)
{
    const auto colon = text.find(':');
    const auto vid = colon == std::string::npos ? std::nullopt : ParseId(std::string_view(text).substr(0, colon));
    const auto pid = colon == std::string::npos ? std::nullopt : ParseId(std::string_view(text).substr(colon + 1));
    if (!vid || !pid)
        UsageError("--device: \"" + text + "\" is not VID:PID in hex, e.g. 0c76:161b");
    return {*vid, *pid};
}

// A node wins over everything, then IDs from the command line, then the settings. forWrite matters
// only in the last case, where it picks the write IDs instead of the read IDs.
ChipTarget ChooseTarget(const CliEnvironment& env, const DeviceOptions& options, bool forWrite)
{
    ChipTarget target;
    // AddChip already makes the parser refuse the pair; this keeps the rule for options filled in
    // some other way.
    if (options.path && options.device)
        UsageError("--device and --path name the chip twice; give one");
    if (options.path) {
        target.node = *options.path;
        // Opened as a chip, any other file crashes the HID library.
        if (const std::string why = WhyNotAnInterface(env.backend, *options.path); !why.empty())
            Fail(OpenFailureText(target, *options.path + ": " + why));
        return target;
    }
    if (options.device) {
        std::tie(target.vid, target.pid) = ParseVidPid(*options.device);
        return target;
    }
    // Reached only without --path and --device, so a command that names its chip does not depend
    // on the settings for it.
    const Settings settings = LoadSettings(env);
    target.vid = forWrite ? settings.WriteDeviceVID : settings.ReadDeviceVID;
    target.pid = forWrite ? settings.WriteDevicePID : settings.ReadDevicePID;
    return target;
}

// Reads through the held handle and leaves it open, so that a write can follow on the same chip.
// It returns only after a complete read; a failure ends in Fail().
RomImageBytes ReadChip(HeldChip& chip, Console& console, int eepromType)
{
    // Zeroed first, so the bytes past the size of a smaller EEPROM type stay 0.
    RomImageBytes eeprom{};
    const ChipTarget& target = chip.Target();
    console.Verbose(Format("reading %u bytes of the EEPROM", static_cast<unsigned>(ImageModel::RomSizeOf(eepromType))));
    const int code = chip.Link().ReadEeprom(target.pid, target.vid, eeprom, ImageModel::RomSizeOf(eepromType));
    console.EndProgress();
    // Asked before the code, because a chip that did not open has a more exact message than the
    // number the link returns.
    if (const auto failure = chip.OpenFailure())
        Fail(*failure);
    if (code != 0)
        Fail(Format("Loading data from EEPROM fail!(%d)", code));
    return eeprom;
}

// For commands that need the chip once: it is opened for this read and closed on return.
RomImageBytes ReadChip(CliEnvironment& env, Console& console, const ChipTarget& target, int eepromType)
{
    HeldChip chip(env, console, target);
    return ReadChip(chip, console, eepromType);
}

// --- list ------------------------------------------------------------------------

int RunList(CliEnvironment& env, const ListOptions& options)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> ids;
    if (options.all) {
        // Zero for both IDs asks the backend for interfaces with any IDs.
        ids.emplace_back(0, 0);
    } else if (options.device) {
        ids.push_back(ParseVidPid(*options.device));
    } else {
        const Settings s = LoadSettings(env);
        ids.emplace_back(s.ReadDeviceVID, s.ReadDevicePID);
        // When the read and write IDs are the same pair, asking twice would list each of its
        // interfaces twice.
        if (s.WriteDeviceVID != s.ReadDeviceVID || s.WriteDevicePID != s.ReadDevicePID)
            ids.emplace_back(s.WriteDeviceVID, s.WriteDevicePID);
    }
    std::vector<HidInterfaceInfo> found;
    for (const auto& [vid, pid] : ids)
        for (HidInterfaceInfo& info : env.backend.Enumerate(vid, pid))
            found.push_back(std::move(info));

    std::string text;
    if (options.json) {
        Json list = Json::array();
        for (const HidInterfaceInfo& i : found)
            list.push_back({{"node", i.node},
                            {"vid", i.vid},
                            {"pid", i.pid},
                            {"ids", Ids(i.vid, i.pid)},
                            {"manufacturer", i.manufacturer},
                            {"product", i.product},
                            {"serial", i.serial},
                            {"usb_path", i.usbPath},
                            {"accessible", i.accessible},
                            {"why_not", i.accessible ? Json(nullptr) : Json(WhyNotText(i.whyNot))}});
        text = DumpJson(list, 2) + "\n";
    } else {
        for (const HidInterfaceInfo& i : found)
            text += Indented(i);
    }
    // Printed before the check for an empty list, so --json gives a valid empty array even when
    // the exit status reports that nothing was found.
    PrintOut(env, text);
    if (found.empty()) {
        std::string wanted;
        for (const auto& [vid, pid] : ids)
            wanted += (wanted.empty() ? "" : " or ") + Ids(vid, pid);
        Console(env).Note(options.all ? "no HID interface is attached" : "no interface with " + wanted + " is attached");
        return kExitFailed;
    }
    return kExitOk;
}

// --- read ------------------------------------------------------------------------

int RunRead(CliEnvironment& env, const ReadOptions& options)
{
    // The image and the JSON would be mixed on the same stream.
    if (options.json && options.output == "-")
        UsageError("--json prints on stdout, so the image needs -o FILE");
    RefuseOutputOntoInput(env, {{"-o", options.output}}, {});
    Console console(env);
    const ChipTarget target = ChooseTarget(env, options.chip, false);
    const int type = TypeFor(env, options.type);
    // Settled before the chip is read, so an output name without a usable format fails before the
    // device is opened.
    const ImageFormat format = OutputFormat(options.format, options.output);
    const RomImageBytes eeprom = ReadChip(env, console, target, type);
    SaveImage(env, options.output, format, eeprom, type);

    const unsigned size = ImageModel::RomSizeOf(type);
    const std::string written = options.output + " was written";
    // With "-o -" and no --json nothing more is printed, since stdout already carries the image.
    if (options.json)
        PrintOut(env,
                 DumpJson(Json{{"device", target.Name()}, {"eeprom", EepromTypeName(type)}, {"bytes", size},
                               {"output", options.output}},
                          2) + "\n",
                 written);
    else if (options.output != "-")
        PrintOut(env,
                 "read " + std::to_string(size) + " bytes (" + EepromTypeName(type) + ") from " + target.Name() +
                     " into " + options.output + "\n",
                 written);
    return kExitOk;
}

// --- write -----------------------------------------------------------------------

namespace {

// What the write sends and reads back.
struct WritePlan {
    // Indices of two-byte words, not byte offsets.
    std::vector<unsigned> words;
    // The word count of the whole image, kept for the summary even when fewer words are written.
    unsigned totalWords = 0;
    bool whole = false;       // every word, as the window writes
    bool verifyAll = true;    // the read-back covers every byte
};

// Every word with --full or without a backup to compare with; else only
// the words whose bytes differ from what the backup found.
WritePlan PlanWrite(const WriteOptions& options, std::span<const std::uint8_t> image,
                    const std::optional<RomImageBytes>& old)
{
    WritePlan plan;
    std::vector<unsigned> all = AllWords(static_cast<unsigned>(image.size()));
    plan.totalWords = static_cast<unsigned>(all.size());
    // Without the old contents there is nothing to compare with, so --no-backup also means a whole
    // write.
    plan.whole = options.full || !old;
    // The list is empty when the chip already holds the image; the read-back then still covers
    // every byte unless --verify changed was given.
    plan.words = plan.whole ? std::move(all) : DifferingWords(image, *old);
    // RunWrite has refused anything but "all" and "changed" by now, so the other value is "all".
    plan.verifyAll = options.verify != "changed";
    return plan;
}

// The whole write and whole read-back go out exactly as the window's.
ChipLink::VerifiedWrite WritePlanned(HeldChip& chip, std::span<const std::uint8_t> image, const WritePlan& plan)
{
    const ChipTarget& target = chip.Target();
    // Only a whole write with a whole read-back takes this path. --full with --verify changed goes
    // through the word list below, which then names every word.
    if (plan.whole && plan.verifyAll)
        return chip.Link().WriteAndVerify(target.pid, target.vid, image);
    const auto scope = plan.verifyAll ? ChipLink::VerifyScope::WholeImage : ChipLink::VerifyScope::WrittenWords;
    return chip.Link().WriteWordsAndVerify(target.pid, target.vid, image, plan.words, scope);
}

// Three written words count as 6 bytes with --verify changed, but as the full size with --verify
// all.
unsigned VerifiedBytes(const WritePlan& plan, unsigned size)
{
    return plan.verifyAll ? size : static_cast<unsigned>(plan.words.size() * 2);
}

// "wrote 3 of 1024 words, verified all 2048 bytes"
std::string WriteSummary(const WritePlan& plan, unsigned size)
{
    const std::string verified = plan.verifyAll ? "all " + std::to_string(size) + " bytes"
                                                : "the " + std::to_string(VerifiedBytes(plan, size)) + " bytes written";
    return "wrote " + std::to_string(plan.words.size()) + " of " + std::to_string(plan.totalWords) +
           " words, verified " + verified;
}

}  // namespace

// Everything that can be refused is checked before the first write: the options, the backup's
// name, the image, its format mark, then the backup itself. Keep that order, as the messages up to
// there promise that nothing was written.
int RunWrite(CliEnvironment& env, const WriteOptions& options)
{
    if (options.noBackup && options.backup)
        UsageError("--backup and --no-backup: choose one");
    if (options.verify != "all" && options.verify != "changed")
        UsageError("--verify: \"" + options.verify + "\" is neither all nor changed");
    if (options.backup) {
        // Called for its check alone; the format it returns is not used.
        OutputFormat(std::nullopt, *options.backup);  // its extension must name a format
        RefuseOutputOntoInput(env, {{"--backup", *options.backup}}, {{"FILE", options.file}});
        CheckBackupTarget(options.backup);
    }
    Console console(env);
    const ChipTarget target = ChooseTarget(env, options.chip, true);
    LoadedImage image = LoadImageForChip(env, console, options.file, options.format, options.type);
    const unsigned size = ImageModel::RomSizeOf(image.eepromType);

    // The window's format question, answered by the command line.
    if (!HasDeviceFormatMark(image.bytes)) {
        // Taken before the conversion, which overwrites these two bytes, so that the note can show
        // both the old and the new mark.
        const std::string mark = Format("%02x %02x", image.bytes[0], image.bytes[1]);
        if (!options.convertFormat)
            Fail("Data format does not match the device type! The image starts " + mark +
                 ", the chip needs c7 6x (FormatTag 0xc7, FormatType 6); --convert-format sets them. "
                 "Nothing was written.");
        ConvertToDeviceFormat(image.bytes);
        console.Note("converted the format mark: " + mark + " -> " +
                     Format("%02x %02x", image.bytes[0], image.bytes[1]));
    }

    // One held handle serves the backup and the write, so both reach the same chip even when
    // several attached chips share its IDs.
    HeldChip chip(env, console, target);
    std::optional<std::string> backup;
    std::optional<RomImageBytes> old;  // what the chip held: the words that differ from it are written
    if (!options.noBackup) {
        // The lambda lets old take its value straight from the read, while a failure is raised
        // again with the advice about --no-backup added.
        old = [&] {
            try {
                return ReadChip(chip, console, image.eepromType);
            } catch (const CliFailure& failure) {
                Fail(failure.text + "; the EEPROM could not be read for its backup, so nothing was written "
                                    "(--no-backup writes without one)");
            }
        }();
        try {
            // The backup has to be stored before anything is written. If it cannot be, the command
            // stops while the chip is still unchanged.
            backup = SaveBackup(env, options.backup, *old, image.eepromType);
        } catch (const CliFailure& failure) {
            Fail(failure.text + "; nothing was written");
        }
        // With --json the backup's name is part of the result object instead.
        if (!options.json)
            console.Note("the EEPROM's contents before the write are saved in " + *backup);
    }
    // A view of image.bytes cut to the size of the EEPROM type, taken after the conversion so that
    // it includes the new format mark.
    const auto bytes = std::span<const std::uint8_t>(image.bytes).first(size);
    const WritePlan plan = PlanWrite(options, bytes, old);

    console.Verbose(Format("writing %u of %u words into the EEPROM and reading back %u bytes",
                           static_cast<unsigned>(plan.words.size()), plan.totalWords, VerifiedBytes(plan, size)));
    const ChipLink::VerifiedWrite result = WritePlanned(chip, bytes, plan);
    console.EndProgress();
    // Matters with --no-backup, where the write is the first step to open the chip. After a backup
    // the chip is already held.
    if (const auto failure = chip.OpenFailure())
        Fail(*failure + "; nothing was written");
    // Success takes both: code 0 says that the transfers worked, same says that the bytes read
    // back match.
    if (result.code != 0 || !result.same) {
        // Code 0 here means the comparison failed. For other codes readingBack tells whether the
        // write or the read-back broke off.
        std::string text = result.code == 0     ? std::string("Data compare fail!")
                           : result.readingBack ? Format("Load data to EEPROM fail!(%d)", result.code)
                                                : Format("Write data to EEPROM fail!(%d)", result.code);
        // This hint fits only a partial write checked over the whole image: a mismatch may then
        // lie in a word that was skipped because the backup showed it as equal.
        if (result.code == 0 && !plan.whole && plan.verifyAll)
            text += " The EEPROM is not what the file says: a word went wrong, or the chip changed since its "
                    "backup was read";
        if (backup)
            text += "; what the EEPROM held before is in " + *backup;
        Fail(text);
    }
    const std::string summary = WriteSummary(plan, size);
    const char* done = "the EEPROM was written and read back the same";
    if (options.json) {
        // verified is a constant because a failed comparison has already ended in Fail(). backup
        // is null after --no-backup.
        PrintOut(env,
                 DumpJson(Json{{"device", target.Name()},
                               {"eeprom", EepromTypeName(image.eepromType)},
                               {"bytes", size},
                               {"verified", true},
                               {"backup", backup ? Json(*backup) : Json(nullptr)},
                               {"words_written", plan.words.size()},
                               {"words_total", plan.totalWords},
                               {"whole_write", plan.whole},
                               {"verify", plan.verifyAll ? "all" : "changed"},
                               {"bytes_verified", VerifiedBytes(plan, size)}},
                          2) + "\n",
                 done);
    } else {
        PrintOut(env,
                 "Write data to EEPROM success! " + summary + " (" + EepromTypeName(image.eepromType) + ", " +
                     target.Name() + ")\n",
                 done);
    }
    return kExitOk;
}

// --- verify ------------------------------------------------------------------------

int RunVerify(CliEnvironment& env, const VerifyOptions& options)
{
    Console console(env);
    const ChipTarget target = ChooseTarget(env, options.chip, false);
    // Loaded before the chip is read, because the EEPROM type found for the file decides how many
    // bytes to read.
    const LoadedImage file = LoadImageForChip(env, console, options.file, options.format, options.type);
    const RomImageBytes eeprom = ReadChip(env, console, target, file.eepromType);

    // Both sides are described with the same type, so the comparison goes field by field and can
    // name what differs.
    const ImageDescription inChip = DescribeImage(eeprom, file.eepromType),
                           inFile = DescribeImage(file.bytes, file.eepromType);
    // The chip is side a and the file side b; the labels in both outputs below rely on this order.
    const auto differences = DiffImages(inChip, inFile);
    std::string text;
    // Tested before the quiet setting, so --json prints its object even in quiet mode.
    if (options.json) {
        text = DumpJson(Json{{"device", target.Name()},
                             {"file", options.file},
                             {"same", differences.empty()},
                             {"differences", config::DifferencesJson(differences, inChip, inFile, "eeprom", "file")}},
                        2) + "\n";
    } else if (env.verbosity == CliEnvironment::Verbosity::Quiet) {
        // As cmp -s: the exit status alone says it.
    } else if (differences.empty()) {
        text = "the EEPROM of " + target.Name() + " matches " + file.name + "\n";
    } else {
        // A field that one side lacks has no value there and is shown as "(absent)".
        for (const FieldDifference& d : differences)
            text += d.name + ": EEPROM " + d.a.value_or("(absent)") + ", file " + d.b.value_or("(absent)") + "\n";
    }
    PrintOut(env, text);
    // A difference gives the failure status, so a script can rely on it without reading the text.
    return differences.empty() ? kExitOk : kExitFailed;
}

}  // namespace pelmora::cli
