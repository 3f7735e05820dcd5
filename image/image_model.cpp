/*
 * Holds the EEPROM image with the counts of its bank chain, edits both together and tells
 * observers what changed. Records pass through the codecs, and a block is touched only when it
 * lies inside the EEPROM. ScanBankChain derives the counts from the bytes, and block offsets are
 * computed from those counts, so it has to run again after the bytes or the EEPROM type are
 * replaced. An editing step checks the room, shifts the bytes, then updates counts and header.
 * Each change is reported through Notify, which StepScope holds back until the outermost step
 * ends.
 */
#include "image/image_model.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/format_mark.h"

namespace pelmora {

ImageModel::ImageModel(UserServices& services) : services_(services)
{
    image_.fill(0xFF);
}

// Type 0 and any unknown type give 256 bytes, just the header, so every step that adds a block is
// refused there.
unsigned ImageModel::RomSizeOf(int eepromType)
{
    switch (eepromType) {
    case 1: return 512;
    case 2: return 1024;
    case 3: return 2048;
    default: return 256;
    }
}

unsigned ImageModel::GetRomSize() const { return RomSizeOf(eepromType_); }

// Changes bytes only: the chain counts stay as they were and no observer is told, so a rescan has
// to follow.
void ImageModel::ResetToDefaultImage()
{
    image_.fill(0xFF);
    LoadDefaultImage();
}

void ImageModel::LoadDefaultImage()
{
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), image_.begin());
}

// --- record codecs -----------------------------------------------------------

void ImageModel::DecodeGenericSetting(GenericSetting& out) const { codec::DecodeGenericSetting(image_.data(), out); }
void ImageModel::EncodeGenericSetting(const GenericSetting& in)
{
    codec::EncodeGenericSetting(image_.data(), in);
    Notify(false, false);
}
void ImageModel::DecodeThreeDSetting(ThreeDSetting& out) const { codec::DecodeThreeDSetting(image_.data(), out); }
void ImageModel::EncodeThreeDSetting(const ThreeDSetting& in)
{
    codec::EncodeThreeDSetting(image_.data(), in);
    Notify(false, false);
}

// Subtracts instead of adding offset and length, so a huge offset cannot wrap round. With 512
// bytes, offset 496 and length 32, 32 <= 16 fails and the block is refused.
bool ImageModel::BlockInsideRom(unsigned offset, unsigned length) const
{
    return offset <= GetRomSize() && length <= GetRomSize() - offset;
}

namespace {

// Runs a block codec when the block lies inside the EEPROM (block != nullptr).
template <typename Byte, typename Record>
bool OnBlock(Byte* block, void (*codecFunction)(Byte*, Record&), Record& record)
{
    // Byte is deduced from the block and the codec alike, so a const block cannot be handed to a
    // codec that writes.
    if (block == nullptr)
        return false;
    codecFunction(block, record);
    return true;
}

}  // namespace

const std::uint8_t* ImageModel::BlockAt(unsigned offset, unsigned length) const
{
    return BlockInsideRom(offset, length) ? image_.data() + offset : nullptr;
}

std::uint8_t* ImageModel::BlockAt(unsigned offset, unsigned length)
{
    return BlockInsideRom(offset, length) ? image_.data() + offset : nullptr;
}

// Passes the codec's result through and reports a change only when the block was really written.
bool ImageModel::BytesWritten(bool done)
{
    if (done)
        Notify(false, false);
    return done;
}

bool ImageModel::DecodeEqBank(unsigned offset, EqBank& out) const
{
    return OnBlock(BlockAt(offset, kEqSlotBytes), codec::DecodeEqBank, out);
}

bool ImageModel::EncodeEqBank(unsigned offset, const EqBank& in)
{
    return BytesWritten(OnBlock(BlockAt(offset, kEqSlotBytes), codec::EncodeEqBank, in));
}

bool ImageModel::AgcIrBankInsideRom() const { return BlockInsideRom(AgcIrBankOffset(), kChainBlockBytes); }

bool ImageModel::DecodeAgcIrSetting(AgcIrSetting& out) const
{
    return OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::DecodeAgcIrSetting, out);
}

// This record, the AGC setting and the IR key codes all go to the same 32-byte block, each through
// its own codec.
bool ImageModel::EncodeAgcIrSetting(const AgcIrSetting& in)
{
    return BytesWritten(OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::EncodeAgcIrSetting, in));
}

bool ImageModel::DecodeAgcSetting(AgcSetting& out) const
{
    return OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::DecodeAgcSetting, out);
}

bool ImageModel::EncodeAgcSetting(const AgcSetting& in)
{
    return BytesWritten(OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::EncodeAgcSetting, in));
}

bool ImageModel::ReadIrKeyCodes(IrKeyCodes& out) const
{
    return OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::ReadIrKeyCodes, out);
}

bool ImageModel::WriteIrKeyCodes(const IrKeyCodes& in)
{
    return BytesWritten(OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::WriteIrKeyCodes, in));
}

bool ImageModel::ReadI2cBank(int k, I2cInitBank& out) const
{
    // The count is checked as well as the size: a block inside the EEPROM but behind the last I2C
    // bank belongs to the AGC/IR bank or the EQ slots.
    if (k < 0 || k >= i2cBankCount_ || !BlockInsideRom(I2cBankOffset(k), kChainBlockBytes))
        return false;
    std::copy_n(image_.begin() + I2cBankOffset(k), kChainBlockBytes, out.begin());
    return true;
}

bool ImageModel::WriteI2cBank(int k, const I2cInitBank& in)
{
    if (k < 0 || k >= i2cBankCount_ || !BlockInsideRom(I2cBankOffset(k), kChainBlockBytes))
        return false;
    std::copy(in.begin(), in.end(), image_.begin() + I2cBankOffset(k));
    Notify(false, false);
    return true;
}

// --- the format mark -------------------------------------------------------

bool ImageModel::ConfirmWriteFormat()
{
    // True means the caller may go on writing. Yes converts the image first and reports the header
    // as changed; No goes on with the image as it is.
    if (HasDeviceFormatMark(image_))
        return true;
    switch (services_.MessageBox(nullptr, "Data format does not match the device type!\nConvert format when write data?",
                                 Buttons::YesNoCancel)) {
    case Answer::Yes:
        ConvertToDeviceFormat(image_);
        Notify(false, true);
        return true;
    case Answer::No:
        return true;
    default:  // Cancel, or the box closed
        return false;
    }
}

// --- bank chain ----------------------------------------------------------------

unsigned ImageModel::I2cBankOffset(int k) const { return kHeaderBytes + kChainBlockBytes * static_cast<unsigned>(k); }

unsigned ImageModel::AgcIrBankOffset() const { return I2cBankOffset(i2cBankCount_); }

// Moves by 32 bytes with each bank: two I2C banks and the AGC/IR bank give 256 + 64 + 32 = 352.
unsigned ImageModel::EqRegionOffset() const
{
    return AgcIrBankOffset() + (agcIrBankPresent_ ? kChainBlockBytes : 0);
}

// Reads the chain from the header flags and the bytes. With end flags only in the block at 320,
// the blocks at 256 and 288 count as I2C banks, and the AGC/IR bank has index 2.
void ImageModel::ScanBankChain()
{
    GenericSetting header;
    DecodeGenericSetting(header);
    const unsigned romSize = GetRomSize();
    agcIrBankPresent_ = header.ExternalInitialEnable != 0;

    int banks = 0;
    if (agcIrBankPresent_) {
        // Blocks without the end flag are I2C initial banks; the first block
        // with it is the AGC/IR bank, which ends the chain.
        for (unsigned p = kHeaderBytes; p < romSize; p += kChainBlockBytes) {
            // If no block has the flag, every block up to the end is counted: 8 in a 512-byte
            // EEPROM. AgcIrBankOffset() is then 512, and the AGC/IR codecs refuse to work on it.
            if (image_[p + 31] & 0x80)
                break;
            ++banks;
        }
    }
    // Has to be stored before the EQ scan, because EqRegionOffset() depends on it and on
    // agcIrBankPresent_.
    i2cBankCount_ = banks;

    int slots = 0;
    if (header.EqExtendEnable) {
        for (unsigned q = EqRegionOffset(); q + kEqSlotBytes <= romSize; q += kEqSlotBytes) {
            EqBank slot;
            codec::DecodeEqBank(image_.data() + q, slot);
            if (slot.SlotState == 0xFF)
                continue;
            ++slots;
            if (slot.EqBankEnd)
                break;
        }
    }
    eqBankCount_ = slots;
}

// Uses the nothrow form so that a shortage arrives as nullptr, which the shifts turn into a
// message and a result of 1.
std::unique_ptr<std::uint8_t[]> ImageModel::AllocateWorkingCopy(std::size_t bytes)
{
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

// Bytes of the range that lie beyond the EEPROM are left out of the shift, so
// a chain that a loaded image claims past the end cannot move foreign bytes.
int ImageModel::InsertBlock(unsigned offset)
{
    const unsigned size = GetRomSize();
    auto copy = AllocateWorkingCopy(size);
    if (!copy) {
        services_.MessageBox(nullptr, "Out of memory");
        return 1;
    }
    std::memset(copy.get(), 0, size);
    if (offset >= size) {
        std::memcpy(copy.get(), image_.data(), size);
    } else {
        std::memcpy(copy.get(), image_.data(), offset);
        if (offset + kChainBlockBytes < size)
            std::memcpy(copy.get() + offset + kChainBlockBytes, image_.data() + offset,
                        size - offset - kChainBlockBytes);
    }
    // The image is overwritten only here, after the copy is complete, so a failed allocation
    // leaves it unchanged.
    std::memcpy(image_.data(), copy.get(), size);
    Notify(false, false);
    return 0;
}

// Closes the gap and fills the freed tail with 0xFF. With 512 bytes, offset 256 and length 32,
// bytes 288-511 move to 256-479, and 480-511 become 0xFF.
int ImageModel::DeleteBlock(unsigned offset, unsigned length)
{
    const unsigned size = GetRomSize();
    auto copy = AllocateWorkingCopy(size);
    if (!copy) {
        services_.MessageBox(nullptr, "Out of memory");
        return 1;
    }
    std::memset(copy.get(), 0xFF, size);
    std::memcpy(copy.get(), image_.data(), std::min(offset, size));
    // When the removed range reaches the end there is nothing to move up; the test also keeps the
    // unsigned length below from wrapping.
    if (offset < size && length < size - offset)
        std::memcpy(copy.get() + offset, image_.data() + offset + length, size - offset - length);
    std::memcpy(image_.data(), copy.get(), size);
    Notify(false, false);
    return 0;
}

// --- editing steps ---------------------------------------------------------------

bool ImageModel::HasRoomFor(Owner page, unsigned bytesNeeded)
{
    if (bytesNeeded <= GetRomSize())
        return true;
    services_.MessageBox(page, "Rom size is not enough!");
    return false;
}

// Returns true only when the flag really changed, which callers use to decide whether to report
// the header.
bool ImageModel::SetHeaderFlag(HeaderFlag flag, bool on)
{
    GenericSetting header;
    DecodeGenericSetting(header);
    std::int32_t& field = flag == HeaderFlag::ExternalInitialEnable ? header.ExternalInitialEnable : header.EqExtendEnable;
    if ((field != 0) == on)
        return false;
    field = on;
    EncodeGenericSetting(header);
    return true;
}

// Null and repeated pointers are ignored, so no observer is told twice. The model does not own
// them.
void ImageModel::AddObserver(ImageObserver* observer)
{
    if (observer != nullptr && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ImageModel::RemoveObserver(ImageObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// Gathers the news of one editing step, so that observers hear of the
// finished step once and never see it half done.
class ImageModel::StepScope {
public:
    explicit StepScope(ImageModel& model) : model_(model) { ++model_.stepDepth_; }
    ~StepScope()
    {
        // Runs on every way out of a step, refusals included; Flush then does nothing if no change
        // was reported.
        if (--model_.stepDepth_ == 0)
            model_.Flush();
    }
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

private:
    ImageModel& model_;
};

// Collects the kinds of change until they are delivered. Outside a step that happens at once.
void ImageModel::Notify(bool chain, bool header)
{
    pendingChain_ = pendingChain_ || chain;
    pendingHeader_ = pendingHeader_ || header;
    pendingBytes_ = true;
    if (stepDepth_ == 0)
        Flush();
}

void ImageModel::Flush()
{
    if (!pendingBytes_)
        return;
    const bool chain = pendingChain_, header = pendingHeader_;
    // Cleared before the calls, so that a change made by an observer starts its own round instead
    // of being lost or repeated.
    pendingChain_ = pendingHeader_ = pendingBytes_ = false;
    // A copy: an observer may add or remove observers while it is told.
    const std::vector<ImageObserver*> observers = observers_;
    if (chain)
        for (ImageObserver* o : observers)
            o->ChainChanged();
    if (header)
        for (ImageObserver* o : observers)
            o->HeaderChanged();
    for (ImageObserver* o : observers)
        o->BytesChanged();
}

// Call after the counts are updated: the index comes from EqRegionOffset(). A region at 288 is
// stored as 288 / 16 = 18.
void ImageModel::FinishChainChange()
{
    GenericSetting header;
    DecodeGenericSetting(header);
    header.EqBankIndex = static_cast<std::uint8_t>(EqRegionOffset() / 16);
    EncodeGenericSetting(header);  // only bits 0-6 reach the header
    Notify(true, true);
}

void ImageModel::UpdateEqBankIndex()
{
    GenericSetting header;
    DecodeGenericSetting(header);
    header.EqBankIndex = static_cast<std::uint8_t>(EqRegionOffset() / 16);
    EncodeGenericSetting(header);  // only bits 0-6 reach the header
    Notify(false, true);
}

int ImageModel::AddI2cBank(Owner page, const I2cInitBank& bank)
{
    const StepScope step(*this);
    // Room for the header, the banks, the new one, the AGC/IR bank (counted
    // whether or not it exists yet) and the EQ slots.
    const unsigned needed = 320 + 32u * i2cBankCount_ + 16u * eqBankCount_;
    if (!HasRoomFor(page, needed))
        return 1;
    // The first bank brings the AGC/IR bank that closes the chain. It goes in
    // first, so that a failed shift never leaves banks without it; the new
    // bank then goes in front of it, which gives the same image.
    if (!agcIrBankPresent_ && AddAgcIrBank(page) != 0) {
        services_.MessageBox(page, Format("Add I2C Initial Bank%d fail!", i2cBankCount_));
        return 1;
    }
    // Taken before the count grows, this is where the AGC/IR bank lies now. With one I2C bank the
    // new one goes to 288 and the AGC/IR bank moves to 320.
    const unsigned offset = AgcIrBankOffset();
    if (InsertBlock(offset) != 0) {
        services_.MessageBox(page, Format("Add I2C Initial Bank%d fail!", i2cBankCount_));
        // The AGC/IR bank may have just been added, so the EQ index has to follow although the
        // step failed.
        FinishChainChange();
        return 1;
    }
    std::copy(bank.begin(), bank.end(), image_.begin() + offset);
    ++i2cBankCount_;
    SetHeaderFlag(HeaderFlag::ExternalInitialEnable, true);
    FinishChainChange();
    return 0;
}

int ImageModel::RemoveI2cBank(Owner page, int k)
{
    const StepScope step(*this);
    (void)page;  // a failed shift has shown its own box
    if (k < 0 || k >= i2cBankCount_)
        return 1;
    if (DeleteBlock(I2cBankOffset(k), kChainBlockBytes) != 0)
        return 1;
    --i2cBankCount_;
    if (i2cBankCount_ == 0 && !agcIrBankPresent_)
        SetHeaderFlag(HeaderFlag::ExternalInitialEnable, false);
    FinishChainChange();
    return 0;
}

// Opens no step of its own and leaves FinishChainChange to its callers, which hold a StepScope.
int ImageModel::AddAgcIrBank(Owner page)
{
    if (InsertBlock(AgcIrBankOffset()) != 0) {
        services_.MessageBox(page, "Add AGCIR Bank fail!");
        return 1;
    }
    // Set only after the shift succeeded, because EqRegionOffset() counts the bank from here on.
    agcIrBankPresent_ = true;
    EncodeAgcIrSetting(DefaultAgcIrSetting);
    EncodeAgcSetting(DefaultAgcSetting);
    WriteIrKeyCodes(DefaultIrKeyCodes(DefaultAgcIrSetting.IrMode));
    SetHeaderFlag(HeaderFlag::ExternalInitialEnable, true);
    return 0;
}

int ImageModel::AddAgcIrBankFromBox(Owner page)
{
    const StepScope step(*this);
    const unsigned needed =
        288 + 32u * i2cBankCount_ + 16u * eqBankCount_ + (agcIrBankPresent_ ? kChainBlockBytes : 0);
    if (!HasRoomFor(page, needed))
        return 1;
    const int result = AddAgcIrBank(page);
    FinishChainChange();
    return result;
}

int ImageModel::RemoveAgcIrBank(Owner page)
{
    const StepScope step(*this);
    // The AGC/IR bank closes the chain, so it can go only when no I2C bank is left in front of it.
    if (!agcIrBankPresent_ || i2cBankCount_ > 0)
        return 1;  // the box is disabled while I2C initial banks exist
    if (DeleteBlock(AgcIrBankOffset(), kChainBlockBytes) != 0) {
        services_.MessageBox(page, "Remove AGCIR Bank fail!");
        return 1;
    }
    agcIrBankPresent_ = false;
    SetHeaderFlag(HeaderFlag::ExternalInitialEnable, false);
    FinishChainChange();
    return 0;
}

int ImageModel::AddEqSlot(Owner page, const EqBank& bank)
{
    const StepScope step(*this);
    // The slot behind the last counted one: a region at 288 with two slots gives 320, and 336
    // bytes are needed. The region itself does not move, so the EQ index stays valid.
    const unsigned offset = EqRegionOffset() + 16u * eqBankCount_;
    if (!HasRoomFor(page, offset + kEqSlotBytes))
        return 1;
    // Clears old contents, so bits the codec may leave alone start at 0.
    std::fill_n(image_.begin() + offset, kEqSlotBytes, 0);
    EncodeEqBank(offset, bank);
    ++eqBankCount_;
    const bool header = SetHeaderFlag(HeaderFlag::EqExtendEnable, true);
    Notify(true, header);
    return 0;
}

int ImageModel::RemoveEqSlot(Owner page, int j)
{
    const StepScope step(*this);
    if (j < 0 || j >= eqBankCount_)
        return 1;
    if (DeleteBlock(EqRegionOffset() + 16u * j, kEqSlotBytes) != 0) {
        services_.MessageBox(page, Format("Remove EQ Extend Bank%d fail!", j));
        return 1;
    }
    --eqBankCount_;
    // The flag is cleared only with the last slot; otherwise the header is neither touched nor
    // reported.
    const bool header = eqBankCount_ == 0 && SetHeaderFlag(HeaderFlag::EqExtendEnable, false);
    Notify(true, header);
    return 0;
}

}  // namespace pelmora
