// The live windows by form name ("AddDownTaskWin", "SurnakelMain"), so that
// a language is applied to the one instance of a window by its name.  Names
// are compared exactly, letter case included.  User-interface thread only.
//
// A window registers itself when it is created and keeps the handle:
//
//     registration_ = kv::i18nqt::RegisterForm("AddDownTaskWin", this);
//
// The name is unregistered when the handle goes or when the window is
// destroyed, whichever comes first.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <string>

namespace kv::i18nqt {

class FormRegistration {
public:
    FormRegistration() = default;
    FormRegistration(std::string name, QWidget* form);
    ~FormRegistration();
    FormRegistration(FormRegistration&& other) noexcept;
    FormRegistration& operator=(FormRegistration&& other) noexcept;
    FormRegistration(const FormRegistration&) = delete;
    FormRegistration& operator=(const FormRegistration&) = delete;

private:
    void Release();

    std::string name_;
    QPointer<QWidget> form_;
};

class FormRegistry {
public:
    static FormRegistry& Instance();

    // The latest window registered under the name wins.
    void Register(const std::string& name, QWidget* form);
    // Only when the name still stands for that window.
    void Unregister(const std::string& name, QWidget* form);
    // The live window of the name; nullptr when there is none.
    QWidget* Find(const std::string& name) const;
    // Whether the window is registered under any name.
    bool IsRegistered(const QWidget* form) const;

private:
    std::map<std::string, QPointer<QWidget>> forms_;
};

[[nodiscard]] inline FormRegistration RegisterForm(const std::string& name, QWidget* form) {
    return FormRegistration(name, form);
}
inline QWidget* FindForm(const std::string& name) {
    return FormRegistry::Instance().Find(name);
}

} // namespace kv::i18nqt
