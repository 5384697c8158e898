// Process-wide settings of the control model.
#pragma once

#include <cstdint>

// The sticky behaviour: a clicked button stays pressed and releases the others.
inline constexpr int32_t RUX_BUTTON_BEHAVIOR_STICKY = 0;
// The plain-click behaviour.
inline constexpr int32_t RUX_BUTTON_BEHAVIOR_PLAIN = 1;
// The behaviour in force: plain clicks; nothing changes it.
inline constexpr int32_t RUX_BUTTON_BEHAVIOR = RUX_BUTTON_BEHAVIOR_PLAIN;

// What a control notifies its application of: a button became selected.
inline constexpr int32_t RUXEVT_BUTON_PRESSED = 1;
