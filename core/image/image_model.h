// SPDX-License-Identifier: MIT
// The EEPROM image and everything the program knows about its layout: the
// EEPROM type, the record codecs on the image, the chain of 32-byte banks
// (I2C initial banks closed by the AGC/IR bank), the 16-byte EQ slots behind
// it, and the editing steps that insert and remove those blocks while keeping
// the header flags and counts consistent. The pages only do their widget part.
#pragma once

#include <memory>
#include <vector>

#include "common/user_services.h"
#include "image/chain_state.h"
#include "image/records.h"

namespace pelmora {

// What changed in the image, in the model's own terms. Each view derives its
// own state from the model when told. Every hook does nothing by default.
class ImageObserver {
public:
    virtual ~ImageObserver() = default;
    // The bank chain changed: the counts, the AGC/IR bank's presence and the
    // offsets behind them.
    virtual void ChainChanged() {}
    // Header fields changed through a model step (the chain flags, the EQ
    // bank index, the format mark); views holding a header record reload it.
    virtual void HeaderChanged() {}
    // The image was replaced as a whole (a load, an undo): views read every
    // record again. BytesChanged follows.
    virtual void ImageReplaced() {}
    // Image bytes changed; always the last event of a change.
    virtual void BytesChanged() {}
};

// The header flags that the chain steps keep.
enum class HeaderFlag { ExternalInitialEnable, EqExtendEnable };

class ImageModel {
public:
    explicit ImageModel(UserServices& services);
    virtual ~ImageModel() = default;
    ImageModel(const ImageModel&) = delete;
    ImageModel& operator=(const ImageModel&) = delete;

    // Observers are told in the order they were added; each must be removed
    // before it goes away.
    void AddObserver(ImageObserver* observer);
    void RemoveObserver(ImageObserver* observer);

    // --- image and size -------------------------------------------------
    // The image, read-only: the model is the only writer of its bytes.
    const RomImageBytes& RomImage() const { return state_.image; }
    // Puts a whole new image in (a load, an undo) and scans its bank chain;
    // the observers hear ImageReplaced, then BytesChanged. With a type, the
    // EEPROM type changes with it (before the scan, which depends on it).
    void ReplaceImage(const RomImageBytes& bytes);
    void ReplaceImage(const RomImageBytes& bytes, int eepromType);
    // The bytes for a caller that sets an image up without telling anyone
    // (a scan on a scratch model, a test's fixture); the chain is not
    // rescanned. Faces use ReplaceImage and the editing steps.
    RomImageBytes& EditableRomImage() { return state_.image; }
    // The image with its chain counts, as one value (tests compare it whole).
    const ChainState& State() const { return state_; }
    int EepromType() const { return eepromType_; }
    // Changes only the size; the bytes stay. Callers rescan afterwards.
    void SetEepromType(int type) { eepromType_ = type; }
    unsigned GetRomSize() const;
    static unsigned RomSizeOf(int eepromType);

    // Start-up contents: all 0xFF, then the default header.
    void ResetToDefaultImage();
    // Copies DefaultHeader into bytes 0-255; the rest is left alone.
    void LoadDefaultImage();

    // --- record codecs on the image --------------------------------------
    void DecodeGenericSetting(GenericSetting& out) const;
    void EncodeGenericSetting(const GenericSetting& in);
    void DecodeThreeDSetting(ThreeDSetting& out) const;
    void EncodeThreeDSetting(const ThreeDSetting& in);
    // The block codecs work only on a block that lies inside the EEPROM
    // (below GetRomSize()); otherwise they do nothing and return false.
    bool DecodeEqBank(unsigned offset, EqBank& out) const;
    bool EncodeEqBank(unsigned offset, const EqBank& in);
    bool DecodeAgcIrSetting(AgcIrSetting& out) const;
    bool EncodeAgcIrSetting(const AgcIrSetting& in);
    bool DecodeAgcSetting(AgcSetting& out) const;
    bool EncodeAgcSetting(const AgcSetting& in);
    bool ReadIrKeyCodes(IrKeyCodes& out) const;
    bool WriteIrKeyCodes(const IrKeyCodes& in);
    bool ReadI2cBank(int k, I2cInitBank& out) const;
    bool WriteI2cBank(int k, const I2cInitBank& in);
    // True when the AGC/IR bank's 32 bytes lie inside the EEPROM.
    bool AgcIrBankInsideRom() const;

    // --- bank chain -------------------------------------------------------
    bool AgcIrBankPresent() const { return state_.agcIrBankPresent; }
    int I2cBankCount() const { return state_.i2cBankCount; }
    // EQ bank j is the j-th used slot (see ChainState::eqSlots).
    int EqBankCount() const { return state_.EqBankCount(); }
    const std::vector<int>& EqSlotPositions() const { return state_.eqSlots; }
    unsigned I2cBankOffset(int k) const { return state_.I2cBankOffset(k); }
    unsigned AgcIrBankOffset() const { return state_.AgcIrBankOffset(); }
    unsigned EqRegionOffset() const { return state_.EqRegionOffset(); }
    // EQ bank j's record; false (nothing read or written) when there is no
    // bank j or it lies beyond the EEPROM.
    bool DecodeEqSlot(int j, EqBank& out) const;
    bool EncodeEqSlot(int j, const EqBank& in);

    void ScanBankChain();
    // The scan met the EEPROM's end inside the chain: no AGC/IR bank ends
    // the I2C chain before it, or the EQ slots are used right up to it and
    // the last lacks the end flag. A chip read as a smaller type than its
    // EEPROM, or a file made for a larger one, looks like this.
    bool ChainRunsPastEnd() const;
    // Shift the EEPROM part of the image (bytes below GetRomSize()). Return
    // 0, or 1 after the box "Out of memory" with the image unchanged.
    int InsertBlock(unsigned offset);
    int DeleteBlock(unsigned offset, unsigned length);

    // --- editing steps: 0 done, 1 refused or failed (its box was shown) ----
    // Boxes of a step are owned by `page`. Each step is all-or-nothing: it
    // completes, or it leaves the image, the counts, the header flags and
    // the EQ bank index as they were and tells the observers nothing. The
    // one exception is the AGC/IR box's add (see there).
    int AddI2cBank(Owner page, const I2cInitBank& bank);
    int RemoveI2cBank(Owner page, int k);
    // From the "AGC/IR Bank Existed " box: capacity rule, the bank, then the
    // EQ bank index and the dump. When the bank cannot be added the box's
    // step still stores the EQ bank index of the unchanged chain.
    int AddAgcIrBankFromBox(Owner page);
    int RemoveAgcIrBank(Owner page);
    // The new slot goes right behind the last used one (the EQ bank with the
    // highest number), so no bank moves or changes number; an empty slot
    // between used ones stays as it is. Refused when that slot lies beyond
    // the EEPROM.
    int AddEqSlot(Owner page, const EqBank& bank);
    // Removes EQ bank j's slot; the slots behind it move down, gaps and all.
    int RemoveEqSlot(Owner page, int j);

    // Before a write to the EEPROM: header bytes 0 and 1 must carry the
    // device's format mark. Otherwise the user is asked; Yes converts the
    // mark (observers hear of it), No keeps it. False when the user cancels
    // (or closes the box): nothing may be written then.
    bool ConfirmWriteFormat();

    // EqBankIndex := EqRegionOffset() / 16, stored in the header; the
    // observers hear of it.
    void UpdateEqBankIndex();

    // True when the image holds the AGC/IR bank and its 32 bytes lie inside
    // the EEPROM: only then do the AGC/IR views read and write it. A bank
    // that a smaller EEPROM type leaves beyond the end is shown as absent.
    bool AgcIrBankInRom() const;

protected:
    // The scratch buffer of a shift; nullptr when memory is short.
    virtual std::unique_ptr<std::uint8_t[]> AllocateWorkingCopy(std::size_t bytes);

private:
    bool BlockInsideRom(unsigned offset, unsigned length) const;
    // The block's bytes when it lies inside the EEPROM, else nullptr.
    const std::uint8_t* BlockAt(unsigned offset, unsigned length) const;
    std::uint8_t* BlockAt(unsigned offset, unsigned length);
    // The shifts on any copy of the image: 0, or 1 after "Out of memory"
    // with the bytes unchanged.
    int InsertBlockInto(RomImageBytes& image, unsigned offset);
    int DeleteBlockFrom(RomImageBytes& image, unsigned offset, unsigned length);
    // The AGC/IR bank with its defaults at the draft's AgcIrBankOffset(),
    // without the capacity rule and without a box of its own.
    int InsertAgcIrBank(ChainState& draft);
    bool HasRoomFor(Owner page, unsigned bytesNeeded);
    // A completed step: the draft becomes the model, then everyone is told.
    void Commit(const ChainState& draft, bool header);
    // After the chain moved: the draft's EQ bank index follows it.
    void CommitChainChange(ChainState& draft);
    // Tells the observers: the chain (when it moved), the header (when it
    // changed) and always the bytes, in this order.
    void Notify(bool chain, bool header);
    // An encoder that ran tells the observers; returns `done`.
    bool BytesWritten(bool done);

    UserServices& services_;
    std::vector<ImageObserver*> observers_;
    ChainState state_;
    int eepromType_ = 0;
};

}  // namespace pelmora
