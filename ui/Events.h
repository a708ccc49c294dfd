// Events and the table of a form's event handlers. A form description binds
// events to handlers by name ("OnClick = bt_NangCapClick"); the form class
// enters its member functions in the table under those names before the
// description is loaded, and loading looks each name up with the event's
// own type, so a handler of the wrong shape is an error rather than a call
// through a mismatched signature.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "core/base/Exception.h"
#include "core/base/Format.h"
#include "ui/Object.h"

using TNotifyEvent = std::function<void(TObject* sender)>;

// What closing a form does: nothing, hide it, or destroy it.
enum class TCloseAction { caNone, caHide, caFree };
using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;

class THandlerTable {
public:
    template <class Event>
    void Add(const std::string& name, Event handler)
    {
        handlers_[name] = std::move(handler);
    }

    template <class Event>
    Event Get(const std::string& name) const
    {
        const auto it = handlers_.find(name);
        if (it == handlers_.end())
            throw Exception(Format("Event handler %s not found", name.c_str()));
        if (const Event* e = std::any_cast<Event>(&it->second))
            return *e;
        throw Exception(Format("Event handler %s does not fit its event", name.c_str()));
    }

private:
    std::map<std::string, std::any> handlers_;
};
