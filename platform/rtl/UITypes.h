// Font styles as the widget layer's font records carry them: bold, italic, underline and
// strike-out, as a set.
#pragma once

#include "rtl/Sets.h"

#include <cstdint>

enum TFontStyle : int32_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

using TFontStyles = TSet<TFontStyle>;
