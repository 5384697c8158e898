// The small enumerations of the value readers: kinds of value, text alignment, visibility and
// list modes, with their conversions.
#pragma once

#include <QString>
#include <Qt>

#include <array>
#include <cstdint>

// The kind of a selected property.
enum TValueType : int32_t { Type_Null, Type_Boolean, Type_Integer, Type_Float, Type_String };

enum TRuxTextAlign : int32_t { Align_Left, Align_Center, Align_Right };

enum TRuxVisibility : int32_t { Is_Hidden, Is_Disabled, Is_Visible };

// How a text is split into a list: parts as they are, trimmed, or trimmed with the empty ones
// dropped. The numbers match DAX::TListMode, whose middle value is List_Params.
enum TListMode : int32_t { List_AsIs = 0, List_Lines = 1, List_Values = 2 };

// The texts of the two Boolean values.
inline constexpr std::array<const char *, 2> BOOLS = {"false", "true"};

struct _TRuxVisibility
{
    static constexpr std::array<const char *, 3> ITEM_NAMES = {"hidden", "disabled", "visible"};

    // "hidden", "disabled", "visible", then "enabled" and "true" (visible) and "false"
    // (hidden), all without regard to case; any other text raises EQorError "Invalid
    // visibility value: <S>".
    static TRuxVisibility FromString(const QString &S);
};

struct _TRuxTextAlign
{
    // The horizontal alignment of a text: leading, centred or trailing.
    static Qt::Alignment AsTextAlign(TRuxTextAlign AValue);
};

struct _TTextAlign
{
    // The horizontal part of AValue: leading (left), centred or trailing (right); any other
    // value raises EQorError "Invalid text align value: #<number>".
    static TRuxTextAlign AsRuxTextAlign(Qt::Alignment AValue);
};
