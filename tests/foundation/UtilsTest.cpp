/*
 * Covers a mixed set of helpers: rewriting JSON keys, decoding hex text, building identifiers,
 * number formatting under a foreign locale, the computer name and the dialog functions. Most tests
 * run a table through one function. The locale and dialog tests change state of the whole process,
 * so they save the earlier setting first and put it back at the end.
 */
#include "BREL.Aux.h"
#include "BREL.COMMON.FMX_Dos2.h"
#include "CommonUtils.h"
#include "DAX.Dialogs.h"
#include "QOR.Crypto.h"
#include "QOR.Patches.h"
#include "Zel.Dialogs.h"
#include "rtl/SysUtils.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>

namespace {

TEST(Patches, KeysPatchedValuesUntouched)
{
    // A key loses its prefix when it starts with two underscores and has another one later:
    // "__ds1_first_name" becomes "first_name", cut after the first underscore that follows the
    // opening pair. "___x" has nothing between them and becomes "x", while "__name" has no third
    // underscore and stays. A quoted string counts as a key only when a colon follows, so equal
    // text in values and arrays is left alone, as are escaped quotes inside a value.
    const QList<std::pair<QString, QString>> cases = {
        {R"({"__ds1_name":"x"})", R"({"name":"x"})"},
        {R"({"__orders_amount": 5})", R"({"amount": 5})"},
        {R"({"___x":1})", R"({"x":1})"},
        {R"({"__ds1_first_name" :1})", R"({"first_name" :1})"},
        {R"({"__name":1})", R"({"__name":1})"},
        {R"({"a":"__x"})", R"({"a":"__x"})"},
        {R"({"a":"__init__"})", R"({"a":"__init__"})"},
        {R"({"a":"__x","b_c":1})", R"({"a":"__x","b_c":1})"},
        {R"({"a":"__ds_v","__ds_k":"__ds_v"})", R"({"a":"__ds_v","k":"__ds_v"})"},
        {R"({"a":["__ds_v", "__ds_w"]})", R"({"a":["__ds_v", "__ds_w"]})"},
        {R"({"a":"say \"__ds_k\": hi","__d_b":[{"__e_c":1}]})",
            R"({"a":"say \"__ds_k\": hi","b":[{"c":1}]})"},
        {R"({"_ds_x":1,"x__y_z":2})", R"({"_ds_x":1,"x__y_z":2})"},
        {R"({"__ds1_")", R"({"__ds1_")"},
        {"", ""},
        {"no quotes", "no quotes"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(PatchDatasources(input), expected) << input.toStdString();
    // The patch is expected to be switched on without any setup by the test.
    EXPECT_TRUE(USE_DATASOURCE_PATCH.load());
}

TEST(Crypto, DecryptReadsHexPairs)
{
    // Two hex digits of either case make one byte, so 6a6B gives "jk". A single digit left at the
    // end is dropped, and decoding stops at the first pair that is not hexadecimal: "41zz42" gives
    // only "A". The last row passes its length explicitly because the zero byte would otherwise
    // end the literal.
    const QList<std::pair<QByteArray, QByteArray>> cases = {
        {"414243", "ABC"},
        {"41424", "AB"},
        {"6a6B", "jk"},
        {"41zz42", "A"},
        {"4", ""},
        {"", ""},
        {"00ff", QByteArray("\x00\xff", 2)},
    };
    for (const auto &[code, plain] : cases)
        EXPECT_EQ(Decrypt(code, "abcd"), plain) << code.toStdString();
}

TEST(Identity, RecodeUUID)
{
    // The characters keep their order and only the dashes move, from groups of 8-4-4-4-12 to
    // 8-8-8-8. Short input is not refused: 13 characters come back whole with one dash behind
    // them.
    const QList<std::pair<QString, QString>> cases = {
        {"01234567-89ab-cdef-0123-456789abcdef", "01234567-89abcdef-01234567-89abcdef"},
        {"ABCDEFGH-IJKL-MNOP-QRST-UVWXYZ012345", "ABCDEFGH-IJKLMNOP-QRSTUVWX-YZ012345"},
        {"", "-"},
        {"0123456789abc", "0123456789abc-"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(RecodeUUID(input), expected) << input.toStdString();
}

TEST(Identity, GenerateSIDLengthAndAlphabet)
{
    const QRegularExpression alphabet("^[0-9A-Z]*$");
    // The length is the number of base-36 digits needed for the limit minus one. Limit 36 has 35
    // as its largest value, one digit; limit 37 allows 36, which is "10", so two. Smaller values
    // must still fill that length, since each draw is checked for it. Limit 1 leaves only zero and
    // gives empty text.
    const QList<std::pair<int64_t, int>> lengths
        = {{8000000000LL, 7}, {36, 1}, {37, 2}, {1296, 2}, {1297, 3}, {2, 1}, {1, 0}};
    for (const auto &[limit, length] : lengths) {
        for (int i = 0; i < 200; ++i) {
            const QString sid = GenerateSID(limit);
            ASSERT_EQ(sid.size(), length) << limit;
            ASSERT_TRUE(alphabet.match(sid).hasMatch()) << sid.toStdString();
        }
    }
    // Never the limit itself: with limit 36 the digit is one of the 36, never "10".
    QSet<QString> seen;
    // With an even draw, 3000 tries leave practically no chance that one of the 36 characters is
    // missed.
    for (int i = 0; i < 3000; ++i)
        seen.insert(GenerateSID(36));
    EXPECT_EQ(seen.size(), 36);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(GenerateSID(2).size(), 1);
    EXPECT_THROW(GenerateSID(0), EConvertError);
    // 36 to the power of 12 is about 4.7e18, below INT64_MAX at about 9.2e18, so a 13th digit is
    // needed.
    EXPECT_EQ(GenerateSID(INT64_MAX).size(), 13);
}

TEST(CommonUtils, EmptyDateAndChoice)
{
    EXPECT_EQ(EmptyDate, EncodeDate(2000, 1, 1));
    EXPECT_EQ(IfThenStr(true, "a", "b"), "a");
    EXPECT_EQ(IfThenStr(false, "a", "b"), "b");
}

TEST(CommonUtils, NumberFormatIgnoresAGermanLocale)
{
    // The name is copied into a string because the next setlocale call may overwrite the buffer it
    // points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "German locale not installed";
    // Must come after the switch to German: the checks below show that this call brings back the
    // decimal point.
    InitCommonUtils();
    char text[32];
    // snprintf follows the C locale and would print "0,25" under the German one.
    std::snprintf(text, sizeof text, "%.2f", 0.25);
    EXPECT_STREQ(text, "0.25");
    EXPECT_EQ(FloatToStr(0.25), "0.25");
    EXPECT_EQ(StrToFloat("0.25"), 0.25);
    EXPECT_EQ(Format("%n", 1234.5), "1,234.50");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Environment, ComputerNameHasAtMostFifteenCharacters)
{
    // Called before ENVIRONMENT is read. The name checked below may be a shortened host name, but
    // has to be its beginning with the letter case kept.
    InitFmxDos2();
    EXPECT_FALSE(ENVIRONMENT.ComputerName.isEmpty());
    EXPECT_LE(ENVIRONMENT.ComputerName.size(), 15);
    EXPECT_TRUE(QSysInfo::machineHostName().startsWith(ENVIRONMENT.ComputerName));
}

// Stands in for real dialogs: it stores what it was asked to show and answers a message dialog at
// once, inside the call, with the preset Answer. InputQuery records just the caption and does not
// run its close callback, so code that waits for that callback gets no answer here.
class TRecordingDialogs : public IDialogService
{
public:
    void ShowMessage(const QString &AMessage) override { Shown.append(AMessage); }
    void MessageDialog(const QString &AMessage, TMsgDlgType ADialogType, TMsgDlgButtons AButtons,
        TMsgDlgBtn ADefaultButton, const TCloseDialogProc &ACloseDialogProc) override
    {
        Shown.append(AMessage);
        Type = ADialogType;
        Buttons = AButtons;
        Default = ADefaultButton;
        if (ACloseDialogProc)
            ACloseDialogProc(Answer);
    }
    void InputQuery(
        const QString &ACaption, const QString &, const QString &, const TInputCloseProc &) override
    {
        Shown.append(ACaption);
    }
    QStringList Shown;
    // Type and Default start with values the test does not send, so matching checks prove that
    // they were really passed on.
    TMsgDlgType Type = mtCustom;
    TMsgDlgButtons Buttons;
    TMsgDlgBtn Default = mbHelp;
    TModalResult Answer = mrNo;
};

TEST(Dialogs, GoThroughTheInstalledService)
{
    auto recording = std::make_unique<TRecordingDialogs>();
    // The plain pointer is taken before ownership moves to the installed service; afterwards the
    // unique_ptr is empty.
    TRecordingDialogs *dialogs = recording.get();
    auto previous = SetDialogService(std::move(recording));
    DAX::ShowMessage("one");
    Zel::ShowMessage("two");
    TModalResult chosen = mrNone;
    Zel::MessageDialog("Quit?", mtConfirmation, {mbYes, mbNo}, mbNo,
        [&chosen](TModalResult AResult) { chosen = AResult; });
    // One list for both namespaces shows that DAX and Zel reach the same service, in call order.
    EXPECT_EQ(dialogs->Shown, QStringList({"one", "two", "Quit?"}));
    EXPECT_EQ(dialogs->Type, mtConfirmation);
    EXPECT_EQ(dialogs->Buttons, TMsgDlgButtons({mbYes, mbNo}));
    EXPECT_EQ(dialogs->Default, mbNo);
    EXPECT_EQ(chosen, mrNo);
    // Puts the earlier service back for later tests. The recorder is no longer installed after
    // this, so its pointer should not be used below this line.
    SetDialogService(std::move(previous));
}

} // namespace
