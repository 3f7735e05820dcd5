// The EEPROM image and everything the program knows about its layout: the
// EEPROM type, the record codecs on the image, the chain of 32-byte banks
// (I2C initial banks closed by the AGC/IR bank), the 16-byte EQ slots behind
// it, and the editing steps that insert and remove those blocks while keeping
// the header flags and counts consistent. The pages only do their widget part.
#pragma once

#include <memory>

#include "common/user_services.h"
#include "image/records.h"

namespace pelmora {

// What the widgets must do after a model step. Each hook does nothing by
// default, so a UI implements only what it shows.
class ImageObserver {
public:
    virtual ~ImageObserver() = default;
    // The header flags changed: the Generic page decodes its record again.
    virtual void ReloadGenericRecord() {}
    // The EQ bank index was recomputed and stored; the Generic page shows it.
    virtual void EqBankIndexUpdated(std::uint8_t index) { (void)index; }
    // Box "AGC/IR Bank Existed " of the AGC/IR Option page.
    virtual void EnableAgcIrBankBox(bool enable) { (void)enable; }
    virtual void CheckAgcIrBankBox(bool checked) { (void)checked; }
    // The AGC/IR bank appeared or went: its page enables or disables its controls.
    virtual void AgcIrBankPresenceChanged(bool present) { (void)present; }
    // The image bytes changed: the dump follows.
    virtual void RefreshDumpIfOpen() {}
};

class ImageModel {
public:
    explicit ImageModel(UserServices& services);
    virtual ~ImageModel() = default;
    ImageModel(const ImageModel&) = delete;
    ImageModel& operator=(const ImageModel&) = delete;

    void SetObserver(ImageObserver* observer) { observer_ = observer; }

    // --- image and size -------------------------------------------------
    RomImageBytes& RomImage() { return image_; }
    const RomImageBytes& RomImage() const { return image_; }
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
    bool AgcIrBankPresent() const { return agcIrBankPresent_; }
    int I2cBankCount() const { return i2cBankCount_; }
    int EqBankCount() const { return eqBankCount_; }
    unsigned I2cBankOffset(int k) const;
    unsigned AgcIrBankOffset() const;
    unsigned EqRegionOffset() const;

    void ScanBankChain();
    // Shift the EEPROM part of the image (bytes below GetRomSize()). Return
    // 0, or 1 after the box "Out of memory" with the image unchanged.
    int InsertBlock(unsigned offset);
    int DeleteBlock(unsigned offset, unsigned length);

    // --- editing steps: 0 done, 1 refused or failed (its box was shown) ----
    // Boxes of a step are owned by `page`.
    int AddI2cBank(Owner page, const I2cInitBank& bank);
    int RemoveI2cBank(Owner page, int k);
    // From the "AGC/IR Bank Existed " box: capacity rule, the bank, then the
    // EQ bank index and the dump.
    int AddAgcIrBankFromBox(Owner page);
    int RemoveAgcIrBank(Owner page);
    int AddEqSlot(Owner page, const EqBank& bank);
    int RemoveEqSlot(Owner page, int j);

    // EqBankIndex := EqRegionOffset() / 16, stored in the header and shown.
    void UpdateEqBankIndex();

protected:
    // The scratch buffer of a shift; nullptr when memory is short.
    virtual std::unique_ptr<std::uint8_t[]> AllocateWorkingCopy(std::size_t bytes);

private:
    bool BlockInsideRom(unsigned offset, unsigned length) const;
    // The block's bytes when it lies inside the EEPROM, else nullptr.
    const std::uint8_t* BlockAt(unsigned offset, unsigned length) const;
    std::uint8_t* BlockAt(unsigned offset, unsigned length);
    // The AGC/IR bank with its defaults at AgcIrBankOffset(), without the
    // capacity rule; on failure "Add AGCIR Bank fail!" and the box unchecked.
    int AddAgcIrBank(Owner page);
    bool HasRoomFor(Owner page, unsigned bytesNeeded);
    // Sets or clears a header flag through the Generic record when it
    // differs, and has the Generic page reload it.
    void SetExternalInitialEnable(bool on);
    void SetEqExtendEnable(bool on);
    void NotifyDump();
    // After the chain moved: the EQ bank index and the dump follow.
    void FinishChainChange();

    UserServices& services_;
    ImageObserver* observer_ = nullptr;
    ImageObserver noObserver_;
    RomImageBytes image_{};
    int eepromType_ = 0;
    bool agcIrBankPresent_ = false;
    int i2cBankCount_ = 0;
    int eqBankCount_ = 0;

    ImageObserver& Observer() { return observer_ ? *observer_ : noObserver_; }
};

}  // namespace pelmora
