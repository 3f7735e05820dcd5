// SPDX-License-Identifier: MIT
#include "image/image_model.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/codecs.h"
#include "image/defaults.h"
#include "image/format_mark.h"
#include "image/header_layout.h"

namespace pelmora {

ImageModel::ImageModel(UserServices& services) : services_(services)
{
    state_.image.fill(0xFF);
}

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

void ImageModel::ResetToDefaultImage()
{
    state_.image.fill(0xFF);
    LoadDefaultImage();
}

void ImageModel::LoadDefaultImage()
{
    std::copy(DefaultHeader.begin(), DefaultHeader.end(), state_.image.begin());
}

// --- record codecs -----------------------------------------------------------

void ImageModel::DecodeGenericSetting(GenericSetting& out) const { codec::DecodeGenericSetting(state_.image.data(), out); }
void ImageModel::EncodeGenericSetting(const GenericSetting& in)
{
    codec::EncodeGenericSetting(state_.image.data(), in);
    Notify(false, false);
}
void ImageModel::DecodeThreeDSetting(ThreeDSetting& out) const { codec::DecodeThreeDSetting(state_.image.data(), out); }
void ImageModel::EncodeThreeDSetting(const ThreeDSetting& in)
{
    codec::EncodeThreeDSetting(state_.image.data(), in);
    Notify(false, false);
}

bool ImageModel::BlockInsideRom(unsigned offset, unsigned length) const
{
    return offset <= GetRomSize() && length <= GetRomSize() - offset;
}

namespace {

// Runs a block codec when the block lies inside the EEPROM (block != nullptr).
template <typename Byte, typename Record>
bool OnBlock(Byte* block, void (*codecFunction)(Byte*, Record&), Record& record)
{
    if (block == nullptr)
        return false;
    codecFunction(block, record);
    return true;
}

}  // namespace

const std::uint8_t* ImageModel::BlockAt(unsigned offset, unsigned length) const
{
    return BlockInsideRom(offset, length) ? state_.image.data() + offset : nullptr;
}

std::uint8_t* ImageModel::BlockAt(unsigned offset, unsigned length)
{
    return BlockInsideRom(offset, length) ? state_.image.data() + offset : nullptr;
}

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

bool ImageModel::DecodeEqSlot(int j, EqBank& out) const
{
    return j >= 0 && j < EqBankCount() && DecodeEqBank(state_.EqSlotOffset(state_.eqSlots[j]), out);
}

bool ImageModel::EncodeEqSlot(int j, const EqBank& in)
{
    return j >= 0 && j < EqBankCount() && EncodeEqBank(state_.EqSlotOffset(state_.eqSlots[j]), in);
}

bool ImageModel::AgcIrBankInsideRom() const { return BlockInsideRom(AgcIrBankOffset(), kChainBlockBytes); }

bool ImageModel::DecodeAgcIrSetting(AgcIrSetting& out) const
{
    return OnBlock(BlockAt(AgcIrBankOffset(), kChainBlockBytes), codec::DecodeAgcIrSetting, out);
}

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
    if (k < 0 || k >= state_.i2cBankCount || !BlockInsideRom(I2cBankOffset(k), kChainBlockBytes))
        return false;
    std::copy_n(state_.image.begin() + I2cBankOffset(k), kChainBlockBytes, out.begin());
    return true;
}

bool ImageModel::WriteI2cBank(int k, const I2cInitBank& in)
{
    if (k < 0 || k >= state_.i2cBankCount || !BlockInsideRom(I2cBankOffset(k), kChainBlockBytes))
        return false;
    std::copy(in.begin(), in.end(), state_.image.begin() + I2cBankOffset(k));
    Notify(false, false);
    return true;
}

// --- the format mark -------------------------------------------------------

bool ImageModel::ConfirmWriteFormat()
{
    if (HasDeviceFormatMark(state_.image))
        return true;
    switch (services_.MessageBox(nullptr, "Data format does not match the device type!\nConvert format when write data?",
                                 Buttons::YesNoCancel)) {
    case Answer::Yes:
        ConvertToDeviceFormat(state_.image);
        Notify(false, true);
        return true;
    case Answer::No:
        return true;
    default:  // Cancel, or the box closed
        return false;
    }
}

// --- bank chain ----------------------------------------------------------------

void ImageModel::ScanBankChain()
{
    GenericSetting header;
    DecodeGenericSetting(header);
    const unsigned romSize = GetRomSize();
    state_.agcIrBankPresent = header.ExternalInitialEnable != 0;

    int banks = 0;
    if (state_.agcIrBankPresent) {
        // Blocks without the end flag are I2C initial banks; the first block
        // with it is the AGC/IR bank, which ends the chain.
        for (unsigned p = kHeaderBytes; p < romSize; p += kChainBlockBytes) {
            if (state_.image[p + 31] & 0x80)
                break;
            ++banks;
        }
    }
    state_.i2cBankCount = banks;

    // Empty slots are skipped but keep their place: the used slots are
    // recorded by position. The first used slot with the end flag is the last.
    state_.eqSlots.clear();
    if (header.EqExtendEnable) {
        for (int p = 0; state_.EqSlotOffset(p) + kEqSlotBytes <= romSize; ++p) {
            EqBank slot;
            codec::DecodeEqBank(state_.image.data() + state_.EqSlotOffset(p), slot);
            if (slot.SlotState == 0xFF)
                continue;
            state_.eqSlots.push_back(p);
            if (slot.EqBankEnd)
                break;
        }
    }
}

bool ImageModel::ChainRunsPastEnd() const
{
    if (state_.agcIrBankPresent && !AgcIrBankInsideRom())
        return true;
    if (state_.eqSlots.empty())
        return false;
    const int last = state_.eqSlots.back();
    if (state_.EqSlotOffset(last + 1) + kEqSlotBytes <= GetRomSize())
        return false;  // room for another slot: the empty ones after it end the scan
    EqBank slot;
    codec::DecodeEqBank(state_.image.data() + state_.EqSlotOffset(last), slot);
    return !slot.EqBankEnd;
}

std::unique_ptr<std::uint8_t[]> ImageModel::AllocateWorkingCopy(std::size_t bytes)
{
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes]);
}

int ImageModel::InsertBlock(unsigned offset)
{
    if (InsertBlockInto(state_.image, offset) != 0)
        return 1;
    Notify(false, false);
    return 0;
}

int ImageModel::DeleteBlock(unsigned offset, unsigned length)
{
    if (DeleteBlockFrom(state_.image, offset, length) != 0)
        return 1;
    Notify(false, false);
    return 0;
}

// Bytes of the range that lie beyond the EEPROM are left out of the shift, so
// a chain that a loaded image claims past the end cannot move foreign bytes.
int ImageModel::InsertBlockInto(RomImageBytes& image, unsigned offset)
{
    const unsigned size = GetRomSize();
    auto copy = AllocateWorkingCopy(size);
    if (!copy) {
        services_.MessageBox(nullptr, "Out of memory");
        return 1;
    }
    std::memset(copy.get(), 0, size);
    if (offset >= size) {
        std::memcpy(copy.get(), image.data(), size);
    } else {
        std::memcpy(copy.get(), image.data(), offset);
        if (offset + kChainBlockBytes < size)
            std::memcpy(copy.get() + offset + kChainBlockBytes, image.data() + offset,
                        size - offset - kChainBlockBytes);
    }
    std::memcpy(image.data(), copy.get(), size);
    return 0;
}

int ImageModel::DeleteBlockFrom(RomImageBytes& image, unsigned offset, unsigned length)
{
    const unsigned size = GetRomSize();
    auto copy = AllocateWorkingCopy(size);
    if (!copy) {
        services_.MessageBox(nullptr, "Out of memory");
        return 1;
    }
    std::memset(copy.get(), 0xFF, size);
    std::memcpy(copy.get(), image.data(), std::min(offset, size));
    if (offset < size && length < size - offset)
        std::memcpy(copy.get() + offset, image.data() + offset + length, size - offset - length);
    std::memcpy(image.data(), copy.get(), size);
    return 0;
}

// --- observers ---------------------------------------------------------------------

void ImageModel::AddObserver(ImageObserver* observer)
{
    if (observer != nullptr && std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void ImageModel::RemoveObserver(ImageObserver* observer)
{
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void ImageModel::ReplaceImage(const RomImageBytes& bytes) { ReplaceImage(bytes, eepromType_); }

void ImageModel::ReplaceImage(const RomImageBytes& bytes, int eepromType)
{
    state_.image = bytes;
    eepromType_ = eepromType;
    ScanBankChain();
    const std::vector<ImageObserver*> observers = observers_;
    for (ImageObserver* o : observers)
        o->ImageReplaced();
    for (ImageObserver* o : observers)
        o->BytesChanged();
}

void ImageModel::Notify(bool chain, bool header)
{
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

// --- editing steps ---------------------------------------------------------------

namespace {

// Sets or clears a header flag of `image` when it differs; true when it changed.
bool SetHeaderFlag(RomImageBytes& image, HeaderFlag flag, bool on)
{
    GenericSetting header;
    codec::DecodeGenericSetting(image.data(), header);
    std::int32_t& field = flag == HeaderFlag::ExternalInitialEnable ? header.ExternalInitialEnable : header.EqExtendEnable;
    if ((field != 0) == on)
        return false;
    field = on;
    codec::EncodeGenericSetting(image.data(), header);
    return true;
}

// EqBankIndex := EqRegionOffset() / 16; only bits 0-6 reach the header.
void StoreEqBankIndex(ChainState& state)
{
    GenericSetting header;
    codec::DecodeGenericSetting(state.image.data(), header);
    header.EqBankIndex = static_cast<std::uint8_t>(state.EqRegionOffset() / 16);
    codec::EncodeGenericSetting(state.image.data(), header);
}

}  // namespace

bool ImageModel::HasRoomFor(Owner page, unsigned bytesNeeded)
{
    if (bytesNeeded <= GetRomSize())
        return true;
    services_.MessageBox(page, "Rom size is not enough!");
    return false;
}

void ImageModel::Commit(const ChainState& draft, bool header)
{
    state_ = draft;
    Notify(true, header);
}

void ImageModel::CommitChainChange(ChainState& draft)
{
    StoreEqBankIndex(draft);
    Commit(draft, true);
}

void ImageModel::UpdateEqBankIndex()
{
    StoreEqBankIndex(state_);
    Notify(false, true);
}

int ImageModel::InsertAgcIrBank(ChainState& draft)
{
    const unsigned offset = draft.AgcIrBankOffset();
    if (InsertBlockInto(draft.image, offset) != 0)
        return 1;
    draft.agcIrBankPresent = true;
    if (BlockInsideRom(offset, kChainBlockBytes)) {
        std::uint8_t* bank = draft.image.data() + offset;
        codec::EncodeAgcIrSetting(bank, DefaultAgcIrSetting);
        codec::EncodeAgcSetting(bank, DefaultAgcSetting);
        codec::WriteIrKeyCodes(bank, DefaultIrKeyCodes(DefaultAgcIrSetting.IrMode));
    }
    SetHeaderFlag(draft.image, HeaderFlag::ExternalInitialEnable, true);
    return 0;
}

int ImageModel::AddI2cBank(Owner page, const I2cInitBank& bank)
{
    const int k = state_.i2cBankCount;
    // Room for the header, the banks, the new one, the AGC/IR bank (counted
    // whether or not it exists yet) and the EQ slots through the last used
    // one: the shift drops the EEPROM's last bytes, which must hold no bank.
    const unsigned needed = 320 + 32u * k + 16u * static_cast<unsigned>(state_.EqSlotSpan());
    if (!HasRoomFor(page, needed))
        return 1;
    // The new bank goes behind the existing ones, in front of the AGC/IR
    // bank; the first bank brings the AGC/IR bank that closes the chain.
    // Either shift failing fails this one step, with this step's box only.
    ChainState draft = state_;
    const unsigned offset = draft.AgcIrBankOffset();
    bool done = InsertBlockInto(draft.image, offset) == 0;
    if (done) {
        std::copy(bank.begin(), bank.end(), draft.image.begin() + offset);
        ++draft.i2cBankCount;
        done = draft.agcIrBankPresent || InsertAgcIrBank(draft) == 0;
    }
    if (!done) {
        services_.MessageBox(page, Format("Add I2C Initial Bank%d fail!", k));
        return 1;
    }
    SetHeaderFlag(draft.image, HeaderFlag::ExternalInitialEnable, true);
    CommitChainChange(draft);
    return 0;
}

int ImageModel::RemoveI2cBank(Owner page, int k)
{
    (void)page;  // a failed shift has shown its own box
    if (k < 0 || k >= state_.i2cBankCount)
        return 1;
    ChainState draft = state_;
    if (DeleteBlockFrom(draft.image, draft.I2cBankOffset(k), kChainBlockBytes) != 0)
        return 1;
    --draft.i2cBankCount;
    if (draft.i2cBankCount == 0 && !draft.agcIrBankPresent)
        SetHeaderFlag(draft.image, HeaderFlag::ExternalInitialEnable, false);
    CommitChainChange(draft);
    return 0;
}

int ImageModel::AddAgcIrBankFromBox(Owner page)
{
    const unsigned needed = 288 + 32u * state_.i2cBankCount + 16u * static_cast<unsigned>(state_.EqSlotSpan()) +
                            (state_.agcIrBankPresent ? kChainBlockBytes : 0);
    if (!HasRoomFor(page, needed))
        return 1;
    ChainState draft = state_;
    if (InsertAgcIrBank(draft) != 0) {
        services_.MessageBox(page, "Add AGCIR Bank fail!");
        // The box's step stores the EQ bank index whether or not the bank
        // went in: the chain is unchanged, so the index describes it.
        UpdateEqBankIndex();
        return 1;
    }
    CommitChainChange(draft);
    return 0;
}

int ImageModel::RemoveAgcIrBank(Owner page)
{
    if (!state_.agcIrBankPresent || state_.i2cBankCount > 0)
        return 1;  // the box is disabled while I2C initial banks exist
    ChainState draft = state_;
    if (DeleteBlockFrom(draft.image, draft.AgcIrBankOffset(), kChainBlockBytes) != 0) {
        services_.MessageBox(page, "Remove AGCIR Bank fail!");
        return 1;
    }
    draft.agcIrBankPresent = false;
    SetHeaderFlag(draft.image, HeaderFlag::ExternalInitialEnable, false);
    CommitChainChange(draft);
    return 0;
}

int ImageModel::AddEqSlot(Owner page, const EqBank& bank)
{
    // Behind the last used slot, not into a gap: an earlier gap filled would
    // renumber every bank behind it. Without a gap this is slot EqBankCount().
    const int position = state_.EqSlotSpan();
    const unsigned offset = state_.EqSlotOffset(position);
    if (!HasRoomFor(page, offset + kEqSlotBytes))
        return 1;
    // No shift, so nothing fails.
    ChainState draft = state_;
    std::fill_n(draft.image.begin() + offset, kEqSlotBytes, 0);
    codec::EncodeEqBank(draft.image.data() + offset, bank);
    draft.eqSlots.push_back(position);
    const bool header = SetHeaderFlag(draft.image, HeaderFlag::EqExtendEnable, true);
    Commit(draft, header);
    return 0;
}

int ImageModel::RemoveEqSlot(Owner page, int j)
{
    if (j < 0 || j >= state_.EqBankCount())
        return 1;
    ChainState draft = state_;
    const auto removed = draft.eqSlots.begin() + j;
    if (DeleteBlockFrom(draft.image, draft.EqSlotOffset(*removed), kEqSlotBytes) != 0) {
        services_.MessageBox(page, Format("Remove EQ Extend Bank%d fail!", j));
        return 1;
    }
    // Everything behind the slot moved down by one slot.
    for (auto later = draft.eqSlots.erase(removed); later != draft.eqSlots.end(); ++later)
        --*later;
    const bool header = draft.eqSlots.empty() && SetHeaderFlag(draft.image, HeaderFlag::EqExtendEnable, false);
    Commit(draft, header);
    return 0;
}

bool ImageModel::AgcIrBankInRom() const { return state_.agcIrBankPresent && AgcIrBankInsideRom(); }

}  // namespace pelmora
