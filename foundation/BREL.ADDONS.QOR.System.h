// The base of the client, the controls and the applications: an object with identity whose
// owner frees it explicitly. Interfaces it implements carry no reference count.
#pragma once

class TQorInterfacedObject
{
public:
    TQorInterfacedObject() = default;
    TQorInterfacedObject(const TQorInterfacedObject &) = delete;
    TQorInterfacedObject &operator=(const TQorInterfacedObject &) = delete;
    virtual ~TQorInterfacedObject() = default;
};
