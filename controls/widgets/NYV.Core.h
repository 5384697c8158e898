// The transparent container that composite widgets derive from: no fill of its own, and it
// follows the active style.
#pragma once

#include "widgets/NYV.StdCtrls.h"

class TNyvContainer : public TNyvLayout
{
    Q_OBJECT

public:
    explicit TNyvContainer(QWidget *AParent = nullptr);
};
