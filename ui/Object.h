// The roots of the toolkit's classes: every event passes its sender as a
// TObject, and every part of a form (control or component) has a name by
// which the form finds it.
#pragma once

#include <string>

class TObject {
public:
    virtual ~TObject() = default;
};

class TComponent : public TObject {
public:
    const std::string& Name() const { return name_; }

protected:
    std::string name_;
};
