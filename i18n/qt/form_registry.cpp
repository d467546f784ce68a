/*
 * Maps form names to live windows through handles that undo their own registration. The map and
 * the handles hold QPointers, which turn null when the widget is destroyed, so no lookup returns a
 * dead window. A handle owns one registration; moving it passes that on.
 */
#include "i18n/qt/form_registry.h"

#include <utility>

namespace kv::i18nqt {

FormRegistration::FormRegistration(std::string name, QWidget* form)
    : name_(std::move(name)), form_(form) {
    FormRegistry::Instance().Register(name_, form);
}

FormRegistration::~FormRegistration() {
    Release();
}

FormRegistration::FormRegistration(FormRegistration&& other) noexcept
    : name_(std::move(other.name_)), form_(other.form_) {
    // Leaves the source with nothing to release, so its destructor cannot unregister the window.
    other.name_.clear();
    other.form_ = nullptr;
}

FormRegistration& FormRegistration::operator=(FormRegistration&& other) noexcept {
    if (this != &other) {
        // The registration held so far must be given up before its name is overwritten.
        Release();
        name_ = std::move(other.name_);
        form_ = other.form_;
        other.name_.clear();
        other.form_ = nullptr;
    }
    return *this;
}

void FormRegistration::Release() {
    // If the window is already gone its entry stays in the map, where Find reads it as nullptr.
    if (form_)
        FormRegistry::Instance().Unregister(name_, form_);
    name_.clear();
    form_ = nullptr;
}

FormRegistry& FormRegistry::Instance() {
    static FormRegistry registry;
    return registry;
}

void FormRegistry::Register(const std::string& name, QWidget* form) {
    forms_[name] = form;
}

void FormRegistry::Unregister(const std::string& name, QWidget* form) {
    auto it = forms_.find(name);
    // When a newer window has taken the name, the release of the older handle must not remove it.
    if (it != forms_.end() && it->second == form)
        forms_.erase(it);
}

QWidget* FormRegistry::Find(const std::string& name) const {
    auto it = forms_.find(name);
    return it == forms_.end() ? nullptr : it->second.data();
}

bool FormRegistry::IsRegistered(const QWidget* form) const {
    for (const auto& [name, live] : forms_) {
        if (live && live.data() == form)
            return true;
    }
    return false;
}

} // namespace kv::i18nqt
