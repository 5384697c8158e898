// A station root in a temporary folder (QOR_ROOT) with RUX_IO and OSTREL_IO started on it.
// Configuration files can be written before the start; nothing touches the real home folder.
#pragma once

#include "Ostrel.IO.h"
#include "RUX.IO.h"
#include "TempStationRoot.h"

#include <gtest/gtest.h>

class StationRootFixture : public ::testing::Test, protected TTempStationRoot
{
protected:
    ~StationRootFixture() override
    {
        DoneOstrelIO();
        DoneRuxIO();
    }

    void StartIO()
    {
        InitRuxIO();
        InitOstrelIO();
    }
};
