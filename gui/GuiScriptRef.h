// A weak reference to a GuiScript: a bound script function can outlive the script
// that holds it (functions are found in other interfaces' and co-routines' scripts),
// so whoever keeps one asks through this reference whether the script still exists.
#pragma once

#include <memory>

class GuiScript;

class GuiScriptRef {
public:
    GuiScriptRef() = default;
    // Refers to the script; null refers to none.
    explicit GuiScriptRef(GuiScript* script);

    // The script while it exists, else null.
    GuiScript* get() const { return life_.expired() ? nullptr : script_; }
    // Whether the reference was made for a script (alive or not).
    bool isSet() const { return script_ != nullptr; }

private:
    GuiScript* script_ = nullptr;
    std::weak_ptr<const void> life_;
};
