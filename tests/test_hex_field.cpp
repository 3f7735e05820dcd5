// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include "widgets/hex_field.h"

using namespace pelmora;

namespace {

// A field checked on every change, as the pages check theirs: it records the
// values stored and the messages that would be shown.
class CheckedField : public ::testing::Test {
protected:
    // Connected before a test touches the edit, so each setText(), insert(), clear() and key
    // stroke that changes the text runs the check at once.
    CheckedField()
    {
        QObject::connect(&edit, &QLineEdit::textChanged, [this] {
            if (!CheckHexField(&edit)) {
                // Taking out a character changes the text, so this slot runs again inside
                // CheckHexField(). That inner run stores the value; storing here too would record
                // it twice.
                ++messages;
                return;
            }
            stored.push_back(GetHexFieldValue(&edit));
        });
    }

    QLineEdit edit;
    int messages = 0;
    std::vector<std::uint32_t> stored;
};

TEST_F(CheckedField, TypingAWrongLetterCutsItAndShowsOneMessage)
{
    QTest::keyClicks(&edit, "12g4");
    EXPECT_EQ(edit.text(), "124");
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(stored.back(), 0x124u);
    EXPECT_EQ(QApplication::clipboard()->text(), "g");  // cut, not just deleted
}

TEST_F(CheckedField, APasteOf0x1FLosesTheXAndStores1F)
{
    edit.setText("161b");
    // Drops the 0x161B recorded by setText(), so the size below counts the paste alone.
    stored.clear();
    // With everything selected, insert() replaces the old text in one change.
    edit.selectAll();
    edit.insert("0x1F");
    EXPECT_EQ(edit.text(), "01F");
    EXPECT_EQ(messages, 1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.back(), 0x1Fu);
}

TEST_F(CheckedField, TwoWrongCharactersGoRightmostFirstEachWithItsMessage)
{
    edit.insert("1G2Z3");
    EXPECT_EQ(edit.text(), "123");
    EXPECT_EQ(messages, 2);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.back(), 0x123u);
}

TEST_F(CheckedField, AnEmptyFieldPassesAsZeroAndSpacesStayAsZeroDigits)
{
    edit.setText("1 2");
    EXPECT_EQ(stored.back(), 0x102u);
    edit.clear();
    EXPECT_EQ(stored.back(), 0u);
    EXPECT_EQ(messages, 0);
}

TEST(HexField, OnlyTheFirst255CharactersAreReadAndChecked)
{
    QLineEdit edit;
    // The g has index 255, one past the characters read, so it neither fails the check nor alters
    // the value.
    edit.setText(QString(255, '0') + "g1");
    EXPECT_TRUE(CheckHexField(&edit));
    EXPECT_EQ(GetHexFieldValue(&edit), 0u);
    // Here the g has index 254, the last one checked, and is taken out.
    edit.setText(QString(253, '0') + "7g");
    EXPECT_FALSE(CheckHexField(&edit));
    EXPECT_EQ(edit.text(), QString(253, '0') + "7");
}

TEST(HexField, ReadOnlyFieldsLoseTheWrongCharacterToo)
{
    QLineEdit edit("1x2");
    edit.setReadOnly(true);
    EXPECT_FALSE(CheckHexField(&edit));
    EXPECT_EQ(edit.text(), "12");
}

TEST(HexField, SixtyFourBitValueKeepsTheRightmostSixteenDigits)
{
    // Seventeen digits: the 64-bit value drops the leading 1, the 32-bit value keeps 23456789.
    QLineEdit edit("1abcdef0123456789");
    EXPECT_EQ(GetHexFieldValue64(&edit), 0xABCDEF0123456789ull);
    EXPECT_EQ(GetHexFieldValue(&edit), 0x23456789u);
}

}  // namespace
