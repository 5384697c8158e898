// The registration of every control unit, in the registry's order: the station's start and the
// test fixtures that need controls call RegisterAllControls once after InitRuxCore.
#pragma once

// Registers the classes of every control unit; ERuxError when a type name is taken already.
void RegisterAllControls();
